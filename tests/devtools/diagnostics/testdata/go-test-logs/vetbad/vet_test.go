package vetbad

import "testing"

func TestDescribe(t *testing.T) { t.Log("vet_test.go:5: never runs") }
