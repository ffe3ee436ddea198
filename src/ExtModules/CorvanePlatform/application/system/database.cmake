# Settings database: connections, schema and upgrades, maintenance, logs,
# passwords, default values and the log listings.
target_sources(system PRIVATE
    DatabaseSettings.cpp DatabaseSettings.h
    DBConnections.cpp DBConnections.h
    DBBase.cpp DBBase.h
    DBBaseSchema.cpp
    DBBaseMaintenance.cpp
    DBBaseLogs.cpp
)
