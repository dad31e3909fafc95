"""A module whose only problem is on line 5."""


def total(values):
    return sum(v for v in values if v >* 0)
