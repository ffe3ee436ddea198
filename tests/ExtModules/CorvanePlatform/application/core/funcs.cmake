# Tests of the funcs area.
