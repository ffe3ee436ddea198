<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>UpdateManager</name>
    <message>
        <source>AllLanguages</source>
        <translation>Alle Sprachen</translation>
    </message>
</context>
</TS>
