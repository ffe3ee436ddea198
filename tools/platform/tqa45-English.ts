<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>ErrorMessages</name>
    <message>
        <source>UnableToLoadLanguage</source>
        <translation>The language file %1 cannot be loaded.</translation>
    </message>
    <message>
        <source>UnableToLoadDefaultFont</source>
        <translation>The default font cannot be loaded.</translation>
    </message>
</context>
</TS>
