package initpanic

import "testing"

var table = func() map[string]int { var m map[string]int; m["x"] = 1; return m }()

func TestNeverRuns(t *testing.T) { t.Log("init_test.go:7: never") }
