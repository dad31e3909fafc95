package multi

import "testing"

func TestMultiLineCalls(t *testing.T) {
	t.Logf("a %s",
		"multi-line log")
	t.Errorf("a %s",
		"multi-line error")
	t.Skip("skipped after failing")
}

func TestTable(t *testing.T) {
	for _, c := range []struct{ in, want int }{{1, 1}, {2, 3}, {4, 5}} {
		if c.in != c.want {
			t.Errorf("in %d, want %d", c.in, c.want)
		}
	}
}
