-- The results table's seven tags as SQLite indexes on a table "results", for
-- the benchmarks that store the same rows in SQLite (results_bench and the
-- harvest benchmark's peer).
CREATE INDEX all_tag ON results(subject, search, title);
CREATE INDEX titl_tag ON results(subject, title);
CREATE INDEX url_tag ON results(subject, substr(url, 1, 120));
CREATE INDEX date_tag ON results(subject, tagged);
CREATE INDEX type_tag ON results(type);
CREATE INDEX stat_tag ON results(stat);
CREATE INDEX vwd_tag ON results(viewed);
