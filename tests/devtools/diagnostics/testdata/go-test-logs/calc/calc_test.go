package calc

import "testing"

func TestAddLogs(t *testing.T) {
	t.Log("calc_test.go:6: step 1")
	t.Logf("step %d\ncalc_test.go:7: continued", 2)
	t.Run("sub", func(t *testing.T) { t.Log("calc_test.go:8: inside") })
}

func TestAddFails(t *testing.T) {
	t.Log("calc_test.go:12: before the failure")
	if got := Add(1, 2); got != 4 {
		t.Errorf("Add(1, 2) = %d, want 4\nsecond line", got)
	}
	t.Logf("after the failure")
}

func TestFatal(t *testing.T) {
	t.Fatal("cannot go on")
}

func TestSubtests(t *testing.T) {
	t.Run("passes", func(t *testing.T) { t.Log("calc_test.go:24: fine") })
	t.Run("fails", func(t *testing.T) {
		t.Log("calc_test.go:26: sub log")
		t.Error("sub failure")
	})
}

func TestSkipped(t *testing.T) { t.Skip("calc_test.go:31: not here") }
