# Tests of the logging area.
