#!/usr/bin/perl
# An independent reader for the engine's tests: lists what Perl XBase sees.
#   records TABLE                   one line per record: number, deletion mark, values
#   walk INDEX TAG                  the record numbers of a character tag, in order
#   seek INDEX TAG KEY...           per key, the first record at or after it, or "eof"
use strict;
use warnings;
use XBase;
use XBase::Index;

my ($mode, @args) = @ARGV;
binmode STDOUT;
if ($mode eq 'records') {
  my $table = XBase->new($args[0]) or die XBase->errstr;
  for my $i (0 .. $table->last_record) {
    my ($deleted, @values) = $table->get_record($i);
    @values = map { defined $_ ? $_ : '' } @values;
    s/\s+$// for @values;
    print join("\t", $i + 1, $deleted ? '*' : ' ', @values), "\n";
  }
} elsif ($mode eq 'walk' || $mode eq 'seek') {
  my ($file, $tag, @keys) = @args;
  my $index = XBase::Index->new($file, 'tag' => $tag, 'type' => 'char')
    or die XBase::Index->errstr;
  if ($mode eq 'walk') {
    $index->prepare_select;
    my @recs;
    while (my ($key, $rec) = $index->fetch) { push @recs, $rec; }
    print "@recs\n";
  } else {
    for my $key (@keys) {
      $index->prepare_select_eq($key);
      my ($found, $rec) = $index->fetch;
      print defined $rec ? $rec : 'eof', "\n";
    }
  }
} else {
  die "unknown mode $mode\n";
}
