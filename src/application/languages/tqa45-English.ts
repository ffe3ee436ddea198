<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>DateTime</name>
    <message>
        <source>April</source>
        <translation>April</translation>
    </message>
    <message>
        <source>August</source>
        <translation>August</translation>
    </message>
    <message>
        <source>DateFormat</source>
        <translation>dd/MM/yyyy</translation>
    </message>
    <message>
        <source>December</source>
        <translation>December</translation>
    </message>
    <message>
        <source>February</source>
        <translation>February</translation>
    </message>
    <message>
        <source>January</source>
        <translation>January</translation>
    </message>
    <message>
        <source>July</source>
        <translation>July</translation>
    </message>
    <message>
        <source>June</source>
        <translation>June</translation>
    </message>
    <message>
        <source>March</source>
        <translation>March</translation>
    </message>
    <message>
        <source>May</source>
        <translation>May</translation>
    </message>
    <message>
        <source>November</source>
        <translation>November</translation>
    </message>
    <message>
        <source>October</source>
        <translation>October</translation>
    </message>
    <message>
        <source>September</source>
        <translation>September</translation>
    </message>
    <message>
        <source>TimeFormat</source>
        <translation>hh:mm:ss</translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ClickToAccept</source>
        <translation>Press the knob to accept</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>ConnectPhase</source>
        <translation>Connect phase %1 to the test set, then press OK.</translation>
    </message>
    <message>
        <source>DefaultValues</source>
        <translation>Default values</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>EnterPassword</source>
        <translation>Enter the password</translation>
    </message>
    <message>
        <source>NewPassword</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>RepeatPassword</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>FoundUsb</source>
        <translation>USB stick found</translation>
    </message>
    <message>
        <source>InsertUsb</source>
        <translation>Please insert a USB stick</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>On</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Return</source>
        <translation>Return</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
</context>
<context>
    <name>ErrorMessages</name>
    <message>
        <source>ActionCurrentlyNotAllowed</source>
        <translation>Not possible while a test is in progress.</translation>
    </message>
    <message>
        <source>ActionNotAllowedAfterTest</source>
        <translation>Not possible until the test result is confirmed.</translation>
    </message>
    <message>
        <source>AliveCheckFailed</source>
        <translation>The HV unit does not answer.</translation>
    </message>
    <message>
        <source>BitLoad</source>
        <translation>Load bit not set by the HV unit.</translation>
    </message>
    <message>
        <source>BitVal</source>
        <translation>Voltage bit not set by the HV unit.</translation>
    </message>
    <message>
        <source>BreakdownDetected</source>
        <translation>Breakdown detected.</translation>
    </message>
    <message>
        <source>CapacitanceTooSmall</source>
        <translation>The capacitance of the test object is too small.</translation>
    </message>
    <message>
        <source>CheckIfSystemWorkingOk</source>
        <translation>Please check that the system is working correctly.</translation>
    </message>
    <message>
        <source>ComErrorHVUnit</source>
        <translation>No communication with the HV unit.</translation>
    </message>
    <message>
        <source>ConfigSaveFaild</source>
        <translation>The configuration could not be saved.</translation>
    </message>
    <message>
        <source>ConfigDefaultCreated</source>
        <translation>No configuration was found. The device runs on a default configuration: check every setting, or import a configuration.</translation>
    </message>
    <message>
        <source>ConfigUnreadableBackupUsed</source>
        <translation>The configuration could not be read and was kept as %1. The device runs on the configuration saved before the last install: check the settings.</translation>
    </message>
    <message>
        <source>ConfigUnreadableKeptAside</source>
        <translation>The configuration could not be read and was kept as %1. The device runs on a default configuration: check every setting, or import a configuration.</translation>
    </message>
    <message>
        <source>ControlKeyShorterThanRule</source>
        <translation>The remote-control key of this device is shorter than %1 characters. It still works, but it stands a guesser less well: set a new key of at least %1 characters in the configuration editor (Settings, NRPControlKey).</translation>
    </message>
    <message>
        <source>ControlKeyTooShort</source>
        <translation>The remote-control key was not changed: a key needs at least %1 characters.</translation>
    </message>
    <message>
        <source>SecretsStoreUnreadable</source>
        <translation>The device's own copy of its passwords and remote-control key could not be read. The remote-control key is lost: remote control is closed to the network until a key is set again. The passwords of the configuration are used: check them.</translation>
    </message>
    <message>
        <source>DACNotSupported</source>
        <translation>DAC is not supported by this HV unit.</translation>
    </message>
    <message>
        <source>DischargeDeviceError</source>
        <translation>Error of the discharge device.</translation>
    </message>
    <message>
        <source>DutyCycleChangedTo</source>
        <translation>The duty cycle will be changed to %1. Continue?</translation>
    </message>
    <message>
        <source>EMVError</source>
        <translation>Electromagnetic interference detected.</translation>
    </message>
    <message>
        <source>ErrorWhileWritingData</source>
        <translation>Error while writing the data.</translation>
    </message>
    <message>
        <source>FreqAdaptionImpossible</source>
        <translation>The frequency cannot be adapted to the test object.</translation>
    </message>
    <message>
        <source>FreqChangedTo</source>
        <translation>The frequency will be changed to %1 Hz. Continue?</translation>
    </message>
    <message>
        <source>HVGenDisabled</source>
        <translation>The HV generator is disabled.</translation>
    </message>
    <message>
        <source>HVGenNotStarted</source>
        <translation>The HV generator did not start.</translation>
    </message>
    <message>
        <source>HVUnitNotReady</source>
        <translation>The HV unit is not ready.</translation>
    </message>
    <message>
        <source>HVUnitUnableCharge</source>
        <translation>The HV unit cannot charge the test object.</translation>
    </message>
    <message>
        <source>IgnitionThyristorSwitchFailed</source>
        <translation>The ignition thyristor failed to switch.</translation>
    </message>
    <message>
        <source>IllegalOperation</source>
        <translation>Illegal operation.</translation>
    </message>
    <message>
        <source>IncorrectPassword</source>
        <translation>Incorrect password.</translation>
    </message>
    <message>
        <source>UnableToSetDateTime</source>
        <translation>The date and time could not be set. The clock keeps its old time.</translation>
    </message>
    <message>
        <source>InternalSWError</source>
        <translation>Internal software error.</translation>
    </message>
    <message>
        <source>IsNotAllowed</source>
        <translation>This is not allowed.</translation>
    </message>
    <message>
        <source>LoadDetection</source>
        <translation>Load detection failed.</translation>
    </message>
    <message>
        <source>LoadImpUnknown</source>
        <translation>The load impedance is unknown.</translation>
    </message>
    <message>
        <source>OutputOffsetTooBig</source>
        <translation>The output offset is too big.</translation>
    </message>
    <message>
        <source>OutputVoltageNotReached</source>
        <translation>The output voltage was not reached.</translation>
    </message>
    <message>
        <source>OvercurrentHVUnit</source>
        <translation>Overcurrent in the HV unit.</translation>
    </message>
    <message>
        <source>Overload</source>
        <translation>Overload.</translation>
    </message>
    <message>
        <source>OvertemperatureDetected</source>
        <translation>Overtemperature detected.</translation>
    </message>
    <message>
        <source>OvervoltageDetected</source>
        <translation>Overvoltage detected.</translation>
    </message>
    <message>
        <source>PasswordUpdateError</source>
        <translation>The password could not be changed.</translation>
    </message>
    <message>
        <source>PasswordsDiffer</source>
        <translation>The two passwords differ: the password was not changed.</translation>
    </message>
    <message>
        <source>PolarityError</source>
        <translation>Polarity error.</translation>
    </message>
    <message>
        <source>PressJogdial</source>
        <translation>Press the knob to continue.</translation>
    </message>
    <message>
        <source>ReasonShortAtOutput</source>
        <translation>Possible reason: short circuit at the output.</translation>
    </message>
    <message>
        <source>RebootHVUnitDetected</source>
        <translation>The HV unit has restarted.</translation>
    </message>
    <message>
        <source>SCNotClosed</source>
        <translation>The safety circuit is not closed.</translation>
    </message>
    <message>
        <source>TBCommunicationError</source>
        <translation>No communication with the test boost.</translation>
    </message>
    <message>
        <source>TBPowerError</source>
        <translation>Power error of the test boost.</translation>
    </message>
    <message>
        <source>TBStateError</source>
        <translation>State error of the test boost.</translation>
    </message>
    <message>
        <source>TestCancelled</source>
        <translation>Test cancelled.</translation>
    </message>
    <message>
        <source>TestCancelledByOp</source>
        <translation>Test cancelled by the operator.</translation>
    </message>
    <message>
        <source>TestFinished</source>
        <translation>Test finished.</translation>
    </message>
    <message>
        <source>TestFinishedSuccess</source>
        <translation>Test finished successfully.</translation>
    </message>
    <message>
        <source>TestNotStandardCompliant</source>
        <translation>The test does not comply with the standard.</translation>
    </message>
    <message>
        <source>TestNotStoredCaptureFailed</source>
        <translation>The test was not stored: its values could not be read.</translation>
    </message>
    <message>
        <source>TestNotStoredCardFull</source>
        <translation>The test was not stored: the memory card is full.</translation>
    </message>
    <message>
        <source>TestNotStoredNoCard</source>
        <translation>The test was not stored: no memory card.</translation>
    </message>
    <message>
        <source>TestNotStoredSwitchedOff</source>
        <translation>The test of %1 was not stored: the device was switched off before its file was written.</translation>
    </message>
    <message>
        <source>TestNotStoredWriteFailed</source>
        <translation>The test was not stored: the file could not be written.</translation>
    </message>
    <message>
        <source>TestObjectUnableCharge</source>
        <translation>The test object cannot be charged.</translation>
    </message>
    <message>
        <source>TestResUnknown</source>
        <translation>Test result unknown.</translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation>Timeout.</translation>
    </message>
    <message>
        <source>TimeoutWaitingAckTestParam</source>
        <translation>Timeout while waiting for the HV unit to accept the test parameters.</translation>
    </message>
    <message>
        <source>UnexpectedReboot</source>
        <translation>The system restarted unexpectedly.</translation>
    </message>
    <message>
        <source>UnknownErrorHVUnit</source>
        <translation>Unknown error of the HV unit.</translation>
    </message>
    <message>
        <source>VoltageDisabled</source>
        <translation>The voltage is disabled.</translation>
    </message>
    <message>
        <source>WizardNotAvailable</source>
        <translation>The configuration wizard is not available.</translation>
    </message>
</context>
<context>
    <name>History</name>
    <message>
        <source>PleaseTypeComment</source>
        <translation>Please type a comment</translation>
    </message>
    <message>
        <source>HistoryActions</source>
        <translation>Stored test</translation>
    </message>
    <message>
        <source>CopyToUSB</source>
        <translation>Copy to USB stick</translation>
    </message>
    <message>
        <source>CopyAllToUSB</source>
        <translation>Copy all to USB stick</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>EditComment</source>
        <translation>Edit comment</translation>
    </message>
    <message>
        <source>DeleteThis</source>
        <translation>Delete this test</translation>
    </message>
    <message>
        <source>DeleteDay</source>
        <translation>Delete this day</translation>
    </message>
    <message>
        <source>DeleteAll</source>
        <translation>Delete all tests</translation>
    </message>
    <message>
        <source>DataSuccessfullyExported</source>
        <translation>The data has been copied to the USB stick.</translation>
    </message>
    <message>
        <source>UnableToExportData</source>
        <translation>The data could not be copied to the USB stick.</translation>
    </message>
    <message>
        <source>HistoryBusy</source>
        <translation>Not possible while the stored tests are being copied or deleted. Try again when that has ended.</translation>
    </message>
</context>
<context>
    <name>InfoMessages</name>
    <message>
        <source>ApplicationRemoteControlled</source>
        <translation>The device is under remote control.</translation>
    </message>
    <message>
        <source>PanelHeldHvOffActs</source>
        <translation>The panel is held. HV off and the emergency-off still act.</translation>
    </message>
    <message>
        <source>DeletingAllData</source>
        <translation>Deleting all data...</translation>
    </message>
    <message>
        <source>DischargeInProgress</source>
        <translation>Discharging, please wait...</translation>
    </message>
    <message>
        <source>PasswordUpdateSuccess</source>
        <translation>The password has been changed.</translation>
    </message>
    <message>
        <source>HVStopUnconfirmedLastRun</source>
        <translation>The HV unit did not confirm at the last shutdown that its high voltage was off. It has been told to stop again; check the HV unit before touching the test object.</translation>
    </message>
    <message>
        <source>HVStopMarkFault</source>
        <translation>The device cannot record in its application data whether the HV unit confirmed its stop at shutdown. Have the device serviced: after a shutdown without that confirmation, check the HV unit before touching the test object.</translation>
    </message>
    <message>
        <source>StartRefusedNoMode</source>
        <translation>The test cannot start: no operating mode is selected.</translation>
    </message>
    <message>
        <source>StartRefusedNoPhase</source>
        <translation>The test cannot start: no phase is selected. Select the phases to test first.</translation>
    </message>
    <message>
        <source>StartRefusedSetUpRunning</source>
        <translation>The test cannot start: the settings of the operating mode are not finished yet.</translation>
    </message>
    <message>
        <source>StartRefusedSafetyCircuit</source>
        <translation>The test cannot start: the safety circuit is open or cannot be read.</translation>
    </message>
    <message>
        <source>StartRefusedHVOffUnconfirmed</source>
        <translation>The test cannot start: the HV unit has not yet confirmed that its high voltage is off.</translation>
    </message>
    <message>
        <source>StartRefusedCableCharged</source>
        <translation>The test cannot start: the cable is not yet known to be discharged. Wait until the voltage display shows the ground symbol.</translation>
    </message>
    <message>
        <source>StartRefusedRebootPending</source>
        <translation>The test cannot start: an installed update or configuration takes effect only after the restart. Restart the device first.</translation>
    </message>
</context>
<context>
    <name>LogfileManager</name>
    <message>
        <source>LoadingLog</source>
        <translation>Loading the log...</translation>
    </message>
    <message>
        <source>ExportingLogToDir</source>
        <translation>Exporting the system log to %1.</translation>
    </message>
    <message>
        <source>SystemLogSuccessfullyExported</source>
        <translation>The system log has been exported to the USB stick.</translation>
    </message>
    <message>
        <source>SystemLogExportFailed</source>
        <translation>The system log could not be exported.</translation>
    </message>
    <message>
        <source>ReallyClearLog</source>
        <translation>Delete the system log?</translation>
    </message>
    <message>
        <source>LogDataReset</source>
        <translation>The system log has been deleted.</translation>
    </message>
    <message>
        <source>ErrorResetLogData</source>
        <translation>The system log could not be deleted.</translation>
    </message>
</context>
<context>
    <name>Menu</name>
    <message>
        <source>Administration</source>
        <translation>Administration</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Backlight</source>
        <translation>Backlight</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>BurnMode</source>
        <translation>Current limiter</translation>
    </message>
    <message>
        <source>Cable</source>
        <translation>Cable</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>CalibrationMode</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>ConfigBits</source>
        <translation>Configuration bits</translation>
    </message>
    <message>
        <source>ConfigWizard</source>
        <translation>Configuration wizard</translation>
    </message>
    <message>
        <source>CosRect Type</source>
        <translation>Cosine-rectangular type</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>DataViewToggle</source>
        <translation>Chart or table</translation>
    </message>
    <message>
        <source>DateTime</source>
        <translation>Date and time</translation>
    </message>
    <message>
        <source>DeleteLogfiles</source>
        <translation>Delete log files</translation>
    </message>
    <message>
        <source>DeleteMeasurements</source>
        <translation>Delete measurements</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>DutyCycle</source>
        <translation>Duty cycle</translation>
    </message>
    <message>
        <source>EditConfiguration</source>
        <translation>Edit configuration</translation>
    </message>
    <message>
        <source>ExportCables</source>
        <translation>Export cables</translation>
    </message>
    <message>
        <source>ExportConfiguration</source>
        <translation>Export configuration</translation>
    </message>
    <message>
        <source>ExportData</source>
        <translation>Export data</translation>
    </message>
    <message>
        <source>ExportSystemLog</source>
        <translation>Export system log</translation>
    </message>
    <message>
        <source>ExportTanDeltaSummary</source>
        <translation>Export summary</translation>
    </message>
    <message>
        <source>Factor</source>
        <translation>Factor</translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>Frequency</translation>
    </message>
    <message>
        <source>H-Bridge</source>
        <translation>H-bridge</translation>
    </message>
    <message>
        <source>HardwareInfo</source>
        <translation>Hardware information</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>History</source>
        <translation>History</translation>
    </message>
    <message>
        <source>HvOff</source>
        <translation>HV off</translation>
    </message>
    <message>
        <source>HvSourceStatus</source>
        <translation>HV source status</translation>
    </message>
    <message>
        <source>ImportData</source>
        <translation>Import data</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>Keyboard</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Levels</source>
        <translation>Levels</translation>
    </message>
    <message>
        <source>LimitPwm</source>
        <translation>Limit PWM</translation>
    </message>
    <message>
        <source>LoadDetection</source>
        <translation>Load detection</translation>
    </message>
    <message>
        <source>NumberOfLevels</source>
        <translation>Number of levels</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>PhaseSelection</source>
        <translation>Phase selection</translation>
    </message>
    <message>
        <source>Polarity</source>
        <translation>Polarity</translation>
    </message>
    <message>
        <source>QRX</source>
        <translation>QRX</translation>
    </message>
    <message>
        <source>QuickSelectionMenu</source>
        <translation>Quick selection</translation>
    </message>
    <message>
        <source>Ramp</source>
        <translation>Ramp</translation>
    </message>
    <message>
        <source>RampMode</source>
        <translation>Ramp mode</translation>
    </message>
    <message>
        <source>RebootHVUnit</source>
        <translation>Restart HV unit</translation>
    </message>
    <message>
        <source>ResetDefaultValues</source>
        <translation>Reset to default values</translation>
    </message>
    <message>
        <source>SelectInsulationType</source>
        <translation>Insulation type</translation>
    </message>
    <message>
        <source>SelectStandard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>SetAdminPassword</source>
        <translation>Set administrator password</translation>
    </message>
    <message>
        <source>SetSerialNumber</source>
        <translation>Set serial number</translation>
    </message>
    <message>
        <source>SetTBMaintDate</source>
        <translation>Set test boost maintenance date</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>Setup</translation>
    </message>
    <message>
        <source>Slope</source>
        <translation>Slope</translation>
    </message>
    <message>
        <source>SoftwareInfo</source>
        <translation>Software information</translation>
    </message>
    <message>
        <source>StartMode</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Style</source>
        <translation>Style</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Summary</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>SystemLog</source>
        <translation>System log</translation>
    </message>
    <message>
        <source>TanDeltaCalibration</source>
        <translation>Tan delta calibration</translation>
    </message>
    <message>
        <source>TestParameters</source>
        <translation>Test parameters</translation>
    </message>
    <message>
        <source>TestTime</source>
        <translation>Test time</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>UpdateConfiguration</source>
        <translation>Update configuration</translation>
    </message>
    <message>
        <source>ValuesPerLevel</source>
        <translation>Values per level</translation>
    </message>
    <message>
        <source>ViewMessageLog</source>
        <translation>Message log</translation>
    </message>
    <message>
        <source>ViewServiceLog</source>
        <translation>Service log</translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation>Voltage</translation>
    </message>
    <message>
        <source>VoltageLevels</source>
        <translation>Voltage levels</translation>
    </message>
    <message>
        <source>VoltageRange</source>
        <translation>Voltage range</translation>
    </message>
    <message>
        <source>VoltageType</source>
        <translation>Voltage type</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
</context>
<context>
    <name>PhaseSelect</name>
    <message>
        <source>external</source>
        <translation>Ext</translation>
    </message>
</context>
<context>
    <name>SafetyCircuit</name>
    <message>
        <source>AwaitingHvClearance</source>
        <translation>Awaiting HV clearance</translation>
    </message>
    <message>
        <source>CableShieldNotConnected</source>
        <translation>Cable shield not connected</translation>
    </message>
    <message>
        <source>EmergencyOff</source>
        <translation>Emergency off</translation>
    </message>
    <message>
        <source>ExtEmergencyOff</source>
        <translation>External emergency off</translation>
    </message>
    <message>
        <source>FOhm</source>
        <translation>Ground resistance</translation>
    </message>
    <message>
        <source>HVClearanceCtrl</source>
        <translation>HV clearance control</translation>
    </message>
    <message>
        <source>HVConnector</source>
        <translation>HV connector open</translation>
    </message>
    <message>
        <source>HvOn</source>
        <translation>HV on</translation>
    </message>
    <message>
        <source>HvUnitDisabledExternalEmergencyOff</source>
        <translation>HV unit disabled: external emergency off</translation>
    </message>
    <message>
        <source>HvUnitDisabledInterlockKey</source>
        <translation>HV unit disabled: interlock key</translation>
    </message>
    <message>
        <source>InterlockKey</source>
        <translation>Interlock key</translation>
    </message>
    <message>
        <source>Overtemperature</source>
        <translation>Overtemperature</translation>
    </message>
    <message>
        <source>OvertemperatureVlfWavor</source>
        <translation>Overtemperature of the HV unit</translation>
    </message>
    <message>
        <source>PressHvOn</source>
        <translation>Press HV on</translation>
    </message>
    <message>
        <source>SCElementUnknown</source>
        <translation>Unknown safety circuit element</translation>
    </message>
    <message>
        <source>SCUnreadable</source>
        <translation>Safety circuit could not be read</translation>
    </message>
    <message>
        <source>SystemDisabledEmergencyOff</source>
        <translation>System disabled: emergency off</translation>
    </message>
    <message>
        <source>Testboost</source>
        <translation>Test boost</translation>
    </message>
    <message>
        <source>TestboostNotReady</source>
        <translation>Test boost not ready</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Contrast</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>Malvon</source>
        <translation>Malvon</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Uniform</source>
        <translation>Uniform</translation>
    </message>
</context>
<context>
    <name>Statemachine</name>
    <message>
        <source>Initialisation</source>
        <translation>Initialisation</translation>
    </message>
    <message>
        <source>LoadDetection</source>
        <translation>Load detection in progress</translation>
    </message>
    <message>
        <source>PreparingMeasurement</source>
        <translation>Preparing the measurement</translation>
    </message>
    <message>
        <source>SystemPreparingMode</source>
        <translation>The system is preparing the test</translation>
    </message>
</context>
<context>
    <name>SystemInfo</name>
    <message>
        <source>RemoteControl</source>
        <translation>Remote control</translation>
    </message>
    <message>
        <source>NetworkControlOn</source>
        <translation>Remote control from the network is on. Without a control key, any host on the network can now take control of this device: start tests with high voltage, change settings and calibration. Switch it off unless every host on this network is trusted.</translation>
    </message>
    <message>
        <source>NetworkControlKeyLost</source>
        <translation>The control key of this device was lost. Remote control stays closed to the network, whatever this switch says, until a control key is set again.</translation>
    </message>
    <message>
        <source>HVApplication</source>
        <translation>HV application</translation>
    </message>
    <message>
        <source>HVSource</source>
        <translation>HV source</translation>
    </message>
    <message>
        <source>HWVersion</source>
        <translation>Hardware version</translation>
    </message>
    <message>
        <source>HardwareId</source>
        <translation>Hardware ID</translation>
    </message>
    <message>
        <source>ItemNumber</source>
        <translation>Item number</translation>
    </message>
    <message>
        <source>MACAddress</source>
        <translation>MAC address</translation>
    </message>
    <message>
        <source>SerialNumber</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>VoltagePeakMax</source>
        <translation>Maximum peak voltage</translation>
    </message>
</context>
<context>
    <name>TanDelta</name>
    <message>
        <source>CriterionNone</source>
        <translation>None</translation>
    </message>
    <message>
        <source>FileName</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>InsulationEPR</source>
        <translation>EPR</translation>
    </message>
    <message>
        <source>InsulationMixed</source>
        <translation>Mixed</translation>
    </message>
    <message>
        <source>InsulationPE_XLPE</source>
        <translation>PE/XLPE</translation>
    </message>
    <message>
        <source>InsulationPILC</source>
        <translation>PILC</translation>
    </message>
    <message>
        <source>InsulationPVC</source>
        <translation>PVC</translation>
    </message>
    <message>
        <source>InsulationTRXLPE</source>
        <translation>TR-XLPE</translation>
    </message>
    <message>
        <source>InvalidValue</source>
        <translation>Invalid value</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Level</translation>
    </message>
    <message>
        <source>NoEvaluation</source>
        <translation>No evaluation</translation>
    </message>
    <message>
        <source>ResultActionRequired</source>
        <translation>Action required</translation>
    </message>
    <message>
        <source>ResultAged</source>
        <translation>Aged</translation>
    </message>
    <message>
        <source>ResultEvaluationNotPossible</source>
        <translation>Evaluation not possible</translation>
    </message>
    <message>
        <source>ResultFrequencyNotSupported</source>
        <translation>Frequency not supported by the standard</translation>
    </message>
    <message>
        <source>ResultFurtherStudyAdvised</source>
        <translation>Further study advised</translation>
    </message>
    <message>
        <source>ResultGood</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>ResultHighlyDegraded</source>
        <translation>Highly degraded</translation>
    </message>
    <message>
        <source>ResultInsulationNotSupported</source>
        <translation>Insulation not supported by the standard</translation>
    </message>
    <message>
        <source>ResultNoActionRequired</source>
        <translation>No action required</translation>
    </message>
    <message>
        <source>ResultLevelsNotMeasured</source>
        <translation>Not every level the standard requires was measured</translation>
    </message>
    <message>
        <source>ResultNoData</source>
        <translation>No data</translation>
    </message>
    <message>
        <source>ResultValuesMissing</source>
        <translation>Readings are missing at a level the standard requires</translation>
    </message>
    <message>
        <source>ResultVoltageLevelsNotSupported</source>
        <translation>Voltage levels not supported by the standard</translation>
    </message>
    <message>
        <source>PresentVoltageLevels</source>
        <translation>Voltage levels</translation>
    </message>
</context>
<context>
    <name>TestData</name>
    <message>
        <source>ChangeFilename</source>
        <translation>Change the file name</translation>
    </message>
    <message>
        <source>FaulTime</source>
        <translation>Fault time</translation>
    </message>
    <message>
        <source>FaultVoltage</source>
        <translation>Fault voltage</translation>
    </message>
    <message>
        <source>InsertUSBToSaveResults</source>
        <translation>Insert a USB stick to save the results there as well.</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>ResultsSavedToUSB</source>
        <translation>The results have been saved to the USB stick.</translation>
    </message>
    <message>
        <source>StepTestPhaseStoredAlone</source>
        <translation>This phase could not be added to the file of the earlier phases (damaged, from another test or finished). It has been stored as a file of its own.</translation>
    </message>
    <message>
        <source>TanDelta</source>
        <translation>Tan delta</translation>
    </message>
    <message>
        <source>TestCompletedEvaluation</source>
        <translation>Test completed. Evaluation:</translation>
    </message>
    <message>
        <source>TransferOfTestData</source>
        <translation>Transfer of the test data</translation>
    </message>
    <message>
        <source>TransferringTestData</source>
        <translation>Transferring the test data...</translation>
    </message>
    <message>
        <source>UnableTransferTestData</source>
        <translation>The test data could not be transferred.</translation>
    </message>
</context>
<context>
    <name>TestModes</name>
    <message>
        <source>DAC</source>
        <translation>DAC</translation>
    </message>
    <message>
        <source>DC</source>
        <translation>DC</translation>
    </message>
    <message>
        <source>Decay</source>
        <translation>Decay</translation>
    </message>
    <message>
        <source>ExternalModes</source>
        <translation>External modes</translation>
    </message>
    <message>
        <source>Pinpointing</source>
        <translation>Pinpointing</translation>
    </message>
    <message>
        <source>Prelocation</source>
        <translation>Prelocation</translation>
    </message>
    <message>
        <source>SheathPinpointing</source>
        <translation>Sheath fault pinpointing</translation>
    </message>
    <message>
        <source>SheathTest</source>
        <translation>Sheath test</translation>
    </message>
    <message>
        <source>TanDeltaStepTest</source>
        <translation>Tan delta step test</translation>
    </message>
    <message>
        <source>TdmTest</source>
        <translation>TDM test</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>TestModes</source>
        <translation>Test modes</translation>
    </message>
    <message>
        <source>VWDTest</source>
        <translation>VWD test</translation>
    </message>
    <message>
        <source>VlfCosRect</source>
        <translation>VLF cosine-rectangular</translation>
    </message>
    <message>
        <source>VlfGndModes</source>
        <translation>VLF grounded</translation>
    </message>
    <message>
        <source>VlfRect</source>
        <translation>VLF rectangular</translation>
    </message>
    <message>
        <source>VlfTest</source>
        <translation>VLF test</translation>
    </message>
    <message>
        <source>VlfTestModes</source>
        <translation>VLF test modes</translation>
    </message>
    <message>
        <source>VlfWavor</source>
        <translation>VLF sine</translation>
    </message>
</context>
<context>
    <name>TestParameters</name>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>PEAK</source>
        <translation>peak</translation>
    </message>
    <message>
        <source>RMS</source>
        <translation>rms</translation>
    </message>
    <message>
        <source>RampAuto</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>RampManual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>RampOff</source>
        <translation>Off</translation>
    </message>
</context>
<context>
    <name>Testboost</name>
    <message>
        <source>MaintDateSuccessfullySet</source>
        <translation>The maintenance date has been set.</translation>
    </message>
    <message>
        <source>NotConnected</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>ReallySetMaintDate</source>
        <translation>Set the test boost's maintenance date to %1?</translation>
    </message>
    <message>
        <source>TBId</source>
        <translation>Test boost ID</translation>
    </message>
    <message>
        <source>TBIgnitionPulse</source>
        <translation>Ignition pulse</translation>
    </message>
    <message>
        <source>TBMaintenanceDate</source>
        <translation>Maintenance date</translation>
    </message>
    <message>
        <source>TBProductionDate</source>
        <translation>Production date</translation>
    </message>
    <message>
        <source>TBSerialNr</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>UnableToSetMaintDate</source>
        <translation>The maintenance date could not be written to the test boost.</translation>
    </message>
    <message>
        <source>UnknownTestBoostDevice</source>
        <translation>The connected test boost is of an unknown type and cannot be used.</translation>
    </message>
</context>
<context>
    <name>Units</name>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>F</source>
        <translation>F</translation>
    </message>
    <message>
        <source>V</source>
        <translation>V</translation>
    </message>
    <message>
        <source>W</source>
        <translation>W</translation>
    </message>
    <message>
        <source>kV</source>
        <translation>kV</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>NoUpdateDirFoundOnUsb</source>
        <translation>No update folder found on the USB stick.</translation>
    </message>
    <message>
        <source>StandbyWhileRebooting</source>
        <translation>Please stand by while the system restarts.</translation>
    </message>
    <message>
        <source>TakeAWhile</source>
        <translation>This may take a while.</translation>
    </message>
    <message>
        <source>current</source>
        <translation>current</translation>
    </message>
    <message>
        <source>SearchingForUpdatesOnUsb</source>
        <translation>Searching for updates on the USB stick...</translation>
    </message>
    <message>
        <source>NoUpdatesFoundOnUsb</source>
        <translation>There are no updates on the USB stick.</translation>
    </message>
    <message>
        <source>SignatureError</source>
        <translation>The update package is not signed correctly and has not been installed.</translation>
    </message>
    <message>
        <source>CrcError</source>
        <translation>The update package is damaged (checksum error) and has not been installed.</translation>
    </message>
    <message>
        <source>ExtractingSoftwarePackage</source>
        <translation>Unpacking the software package...</translation>
    </message>
    <message>
        <source>NotEnoughMemoryForLanguageUpdate</source>
        <translation>There is not enough memory for the language update.</translation>
    </message>
    <message>
        <source>DowngradeToOlderVersion</source>
        <translation>%1: the package holds an older version than the one installed. Install it anyway?</translation>
    </message>
    <message>
        <source>UpdateSuccessful</source>
        <translation>The update has been installed.</translation>
    </message>
    <message>
        <source>UpdateFailed</source>
        <translation>The update failed%1.</translation>
    </message>
    <message>
        <source>AllLanguages</source>
        <translation>All languages</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Updating</translation>
    </message>
    <message>
        <source>UpdatingLanguage</source>
        <translation>Updating the language %1</translation>
    </message>
    <message>
        <source>WritingUpdateToFlash</source>
        <translation>Writing the update to the device memory...</translation>
    </message>
</context>
<context>
    <name>VanuQRX</name>
    <message>
        <source>EnterSerialNumber</source>
        <translation>Enter the serial number</translation>
    </message>
    <message>
        <source>SerialNumberSetFailed</source>
        <translation>The serial number could not be set.</translation>
    </message>
    <message>
        <source>SerialNumberSuccessfullySet</source>
        <translation>The serial number has been set.</translation>
    </message>
</context>
<context>
    <name>ConfigfileManager</name>
    <message>
        <source>SearchingForConfigOnUsb</source>
        <translation>Searching for a configuration file on the USB stick...</translation>
    </message>
    <message>
        <source>NoConfigToImport</source>
        <translation>There is no configuration file on the USB stick.</translation>
    </message>
    <message>
        <source>ExportingConfigToUsb</source>
        <translation>Exporting the configuration to the USB stick...</translation>
    </message>
    <message>
        <source>ConfigSuccessfullyExported</source>
        <translation>The configuration has been exported to the USB stick.</translation>
    </message>
    <message>
        <source>ConfigExportFailed</source>
        <translation>The configuration could not be exported to the USB stick.</translation>
    </message>
    <message>
        <source>ConfigIsInvalid</source>
        <translation>The configuration file is not valid and has not been imported.</translation>
    </message>
    <message>
        <source>ConfigSuccessfullyImported</source>
        <translation>The configuration has been imported.</translation>
    </message>
    <message>
        <source>ConfigImportFailed</source>
        <translation>The configuration could not be imported.</translation>
    </message>
    <message>
        <source>AccessSettingsKept</source>
        <translation>The remote-control access settings of the imported configuration (%1) were not taken: the device keeps its own. Set them again at the panel where needed.</translation>
    </message>
    <message>
        <source>disabled</source>
        <comment>e.g. function xyz : disabled</comment>
        <translation>disabled</translation>
    </message>
    <message>
        <source>enabled</source>
        <comment>e.g. function xyz : enabled</comment>
        <translation>enabled</translation>
    </message>
</context>
<context>
    <name>Database</name>
    <message>
        <source>ReallyResetDefaultValues</source>
        <translation>Reset all settings to their default values?</translation>
    </message>
    <message>
        <source>DefaultValuesSuccessfullyReset</source>
        <translation>The default values have been restored.</translation>
    </message>
    <message>
        <source>ResetDefaultValuesFailed</source>
        <translation>The default values could not be restored.</translation>
    </message>
</context>
<context>
    <name>Calibration</name>
    <message>
        <source>VlfSettingsNotRead</source>
        <translation>The HV unit has not reported its configuration bits yet: they are read again.</translation>
    </message>
    <message>
        <source>ReallyWriteParameter</source>
        <translation>Write %1 %2 to the HV unit?</translation>
    </message>
    <message>
        <source>ParameterOutOfRange</source>
        <translation>The HV unit did not keep the calibration values: they are out of range.</translation>
    </message>
    <message>
        <source>ErrorWritingHVUnitParameter</source>
        <translation>The HV unit did not keep the parameter written to it.</translation>
    </message>
    <message>
        <source>HvWavParameterVlfSettingsNotSupported</source>
        <translation>The HV unit does not support these VLF settings.</translation>
    </message>
</context>
</TS>
