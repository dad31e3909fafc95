package timeout

import (
	"testing"
	"time"
)

func TestHangs(t *testing.T) {
	t.Log("timeout_test.go:9: waiting")
	time.Sleep(time.Minute)
}
