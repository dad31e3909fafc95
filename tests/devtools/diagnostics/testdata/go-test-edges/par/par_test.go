package par

import (
	"testing"
	"time"
)

func TestSlowFails(t *testing.T) {
	t.Parallel()
	t.Log("par_test.go:10: slow log")
	time.Sleep(50 * time.Millisecond)
	t.Error("slow failure")
}

func TestQuickPasses(t *testing.T) {
	t.Parallel()
	time.Sleep(10 * time.Millisecond)
	t.Log("par_test.go:18: quick log")
}
