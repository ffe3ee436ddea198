# Operating statistics: ids, names and encoders, and their storage in the
# settings database.
target_sources(system PRIVATE
    Statistics.cpp Statistics.h
    Statistics_TQA45.cpp Statistics_TQA45.h
    DBBaseStatistics.cpp
)
