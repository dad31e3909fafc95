package exits

import (
	"os"
	"testing"
)

func TestExits(t *testing.T) {
	t.Log("exits_test.go:9: about to exit")
	os.Exit(3)
}
