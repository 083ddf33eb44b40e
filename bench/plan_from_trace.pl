# Turns a trace of a corvwait run (strace -y -s 1 -e trace=pread64,preadv2,write,ftruncate)
# into the plan that corvwait_floor replays: the reads of CORV.INX and CORV.DAT, the writes of
# standard output (stdout.txt) and the two bulletins, and the cuts, in the order the run made
# them. A read that the cache held only in part, and the read of its rest that followed, are
# one read of the plan.
use strict;
use warnings;

my %reads = ('CORV.INX' => 0, 'CORV.DAT' => 1);
my %writes = ('stdout.txt' => 1, 'PLAIN.TXT' => 2, 'COLOUR.TXT' => 3);
my ($short_end, $wanted_end) = (-1, -1);
while (<>) {
  next unless /^(\w+)\(\d+<([^>]*)>/;
  my $call = $1;
  (my $name = $2) =~ s{.*/}{};
  if (($call eq 'pread64' || $call eq 'preadv2') && exists $reads{$name}) {
    my ($length, $offset, $got);
    if ($call eq 'pread64') {
      ($length, $offset, $got) = /, (\d+), (\d+)\) = (-?\d+)/ or next;
    } else {
      ($length, $offset, $got) = /iov_len=(\d+)\}\], 1, (\d+), RWF_NOWAIT\) = (-?\d+)/ or next;
    }
    $got = 0 if $got < 0;
    if ($offset == $short_end && $offset + $length == $wanted_end) {
      ($short_end, $wanted_end) = (-1, -1);
      next;
    }
    ($short_end, $wanted_end) = $got < $length ? ($offset + $got, $offset + $length) : (-1, -1);
    print "R $reads{$name} $offset $length\n";
  } elsif ($call eq 'write' && exists $writes{$name}) {
    my ($length) = /, (\d+)\) = \d+$/ or next;
    print "W $writes{$name} $length\n";
  } elsif ($call eq 'ftruncate' && exists $writes{$name}) {
    print "T $writes{$name}\n";
  }
}
