package panics

// Lookup writes to a nil map.
func Lookup(key string) int {
	var m map[string]int
	m[key] = 1
	return m[key]
}
