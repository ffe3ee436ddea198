<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>UpdateManager</name>
    <message>
        <source>AllLanguages</source>
        <translation>All languages</translation>
    </message>
    <message>
        <source>UpdateSuccessful</source>
        <translation>The update was successful.</translation>
    </message>
</context>
</TS>
