package sub

import "strings"

// Shout is formatted well down to here; gofmt changes line 7.
func Shout(s string) string {
	return strings.ToUpper(  s  )+"!"
}
