package helper

import "testing"

func check(t *testing.T, ok bool) {
	t.Helper()
	if !ok {
		t.Errorf("check failed")
	}
}

func logStep(t *testing.T) {
	t.Helper()
	t.Log("helper_test.go:15: step")
}

func TestHelpers(t *testing.T) {
	logStep(t)
	check(t, true)
	check(t, false)
}
