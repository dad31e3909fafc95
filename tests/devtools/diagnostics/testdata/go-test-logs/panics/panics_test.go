package panics

import "testing"

func TestLookup(t *testing.T) {
	t.Log("panics_test.go:6: looking up")
	Lookup("x")
}
