package calc

// Add adds; the failing tests want other answers.
func Add(a, b int) int { return a + b }
