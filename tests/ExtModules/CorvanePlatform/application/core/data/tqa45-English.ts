<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Source of the English log translation used by the logging tests; the
     build turns it into tqa45-English.qm with lrelease. -->
<TS version="2.1" language="en_GB">
<context>
    <name>ConfigfileManager</name>
    <message>
        <source>ConfigExported</source>
        <translation>Configuration exported to USB stick</translation>
    </message>
    <message>
        <source>ConfigImported</source>
        <translation>Configuration imported from USB stick</translation>
    </message>
</context>
</TS>
