"""Compiles."""


def fine():
    return 1
