package long

import (
	"strings"
	"testing"
)

func TestLongLines(t *testing.T) {
	t.Log(strings.Repeat("l", 5000) + " long_test.go:9: end of a long log")
	t.Error(strings.Repeat("e", 5000) + " end of a long error")
}
