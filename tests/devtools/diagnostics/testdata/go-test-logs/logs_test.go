package logs

import "testing"

func TestRootLogs(t *testing.T) {
	t.Log("logs_test.go:6: step 1")
	t.Logf("step %d", 2)
}
