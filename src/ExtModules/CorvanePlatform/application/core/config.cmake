# XML configuration store and keys.
target_sources(core PRIVATE
    IConfigBase.h IKey.h
    ConfigKeyXML.cpp ConfigKeyXML.h
    ConfigAccessXML.cpp ConfigAccessXML.h
    ConfigSettings.cpp ConfigSettings.h
    AtomicFile.cpp AtomicFile.h
    DeviceSecrets.cpp DeviceSecrets.h
    OutsideXml.cpp OutsideXml.h
)
