#!/usr/bin/perl
# Reads a results table with the XBase module: every record with its
# deletion mark, then the record numbers of each tag in tag order.
# Usage: read_back.pl TABLE.DBF TABLE.CDX TAG...
use strict;
use warnings;
use XBase;
use XBase::Index;

my ($dbf, $cdx, @tags) = @ARGV;
my $table = XBase->new(name => $dbf, ChopBlanks => 1) or die "table: " . XBase->errstr;
my @names = $table->field_names;
print "FIELDS ", join(",", @names), "\n";
for my $i (0 .. $table->last_record) {
  my @row = $table->get_record($i);
  die "record $i: " . $table->errstr unless @row;
  my $deleted = shift @row;
  print "R ", $i + 1, " ", ($deleted ? 1 : 0), " ",
      join("\x01", map { defined $_ ? $_ : "" } @row), "\n";
}
$table->close;
for my $tag (@tags) {
  my $index = XBase::Index->new($cdx, tag => $tag, type => 'C')
      or die "tag $tag: " . XBase::Index->errstr;
  $index->prepare_select;
  my @order;
  while (my ($key, $recno) = $index->fetch) { push @order, $recno; }
  print "T $tag ", join(" ", @order), "\n";
}
