# Tests of the threads area.
