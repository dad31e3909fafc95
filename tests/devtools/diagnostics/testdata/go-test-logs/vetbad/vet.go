package vetbad

import "fmt"

// Describe formats a name with the wrong verb.
func Describe(name string) string {
	return fmt.Sprintf("%d", name)
}
