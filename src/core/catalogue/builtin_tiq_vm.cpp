// Built-in parameter lists of the TiQ 260 and VM 140 controllers. One definition per line, in list
// order, in the notation of param_notation.h; the option sets S1…S16 are shared by the two lists.
// Both lists also describe the live-value registers as read-only parameters; some VM 140 codes are
// the register numbers themselves ("40006").

#include "catalogue/builtin_tables.h"

#include "catalogue/param_notation.h"

namespace keldra::builtin {
namespace {

// The labels are parsed when the program runs, so the compiler finds no mistake in this text, and
// a // written between the quotes would become part of it. Each option carries its own number and
// its position means nothing: S10 starts at 1 and goes from 41 straight to 44. S7 is the one set
// that both lists use, for AU1, so a changed label there shows on both controllers; S1 to S6, S8
// and S9 serve the TiQ 260, and S10 to S16 the VM 140. The set number is the link, so renumbering
// a set means changing the lines that name it.
constexpr char16_t optionSets[] = uR"lines(
S1: 0 "Probe 1 (Liquid)", 1 "Probe 3", 2 "Probe 4", 3 "Pb1 to Pb3, No Alarm", 4 "Pb1 to Pb4, No Alarm", 5 "Pb1 to Pb3 + Alarm", 6 "Pb1 to Pb4 + Alarm"
S2: 0 "Disable", 1 "Enable - Indication", 2 "Enable - Alarm", 3 "Enable - Alarm 1", 4 "Enable - Alarm 2", 5 "Enable - Alarm 1+2"
S3: 0 "No Action", 1 "Alarm Only", 2 "Fan + Comp OFF", 3 "All OFF"
S4: 0 "Disable", 1 "No Action", 2 "Alarm Only", 3 "Fan + Comp OFF", 4 "Fan + Comp OFF, No Alarm", 5 "All OFF"
S5: 0 "Disable", 1 "1/2 Inch", 2 "3/4 Inch", 3 "1 Inch", 4 "1.25 Inch", 5 "1.5 Inch", 6 "2 Inch"
S6: 0 "Auto after ON", 1 "Manual after ON", 2 "Auto before ON", 3 "Manual before ON"
S7: 0 "Disable", 1 "Auxiliary", 2 "HGSV", 3 "PRSV", 4 "Pump", 5 "Condenser Fan", 6 "Compressor"
S8: 0 "Disable", 1 "Aux on Open", 2 "Aux on Close", 3 "CWFS on Open", 4 "CWFS on Close"
S9: 0 "Set Point", 1 "Antifreeze Temp", 2 "Probe3 / Ref Temp", 3 "Probe4 Temp", 4 "LPM", 5 "Antifreeze + LPM", 6 "Probe3/Ref + LPM", 7 "Probe4 + LPM", 8 "Antifreeze + Probe3", 9 "Antifreeze + Probe4", 10 "Probe3/Ref + Probe4", 11 "Probe1 Temp"
S10: 1 "SPPR  Fault", 2 "Low Level Fault(LWL)", 3 "Medium Level  Fault Indication", 4 "Medium Level Fault Alarm", 5 "Medium Level  Fault  all OFF", 6 "EWFS Fault", 7 "LPM Fault", 8 "Manual Reset fault for Pump (LWL/MWL/EWFS/LPM)", 9 "CWFS Fault, it’s only for Indication", 10 "CWFS Fault, Alarm is ON", 11 "CWFS Fault, Outputs are OFF as per setting", 12 "CWFS Fault, Outputs are OFF as per setting-Manual Reset", 13 "AuX Fault(indication)", 14 "AuX Fault is present and Alarm is ON", 15 "Aux Fault and Outputs are OFF as per setting of AU8 and AU11  parameter", 16 "Aux Fault- Manual Reset  and Outputs are OFF as per setting of AU8 and AU11  parameter", 17 "Remote Input is unhealthy but its for Indication", 18 "Remote Input is unhealthy and Alarm Relay is ON", 19 "Controller is OFF due to Remote Input", 20 "Compressor LP Fault", 21 "Compressor LP Fault-Manual Reset", 22 "Compressor HP Fault", 23 "Compressor HP Fault -Manual Reset", 24 "Pump Overload  Fault", 25 "Pump Overload  Fault -Manual Reset", 26 "Condenser  Fan Overload Fault", 27 "Condenser  Fan Overload Fault -Manual Reset", 28 "Compressor Overload  Fault", 29 "Compressor Overload  Fault -Manual Reset", 30 "Compressor Overload  Fault  AI", 31 "Compressor Overload  Fault -Manual Reset AI", 32 "Compressor Underload  Fault  AI", 33 "Compressor Underload  Fault -Manual Reset AI", 34 "Liquid(Probe1) Temperature Fail Low", 35 "Liquid(Probe1)  Temperature Fail High", 36 "AFT Probe Temperature Fail Low", 37 "AFT Probe Temperature Fail High", 38 "Reference Probe Temperature Fail Low-Diff Mode", 39 "Reference Probe  Temperature Fail High-Diff Mode", 40 "Probe3 Temperature Fail Low", 41 "Probe3  Temperature Fail High", 44 "Liquid(Probe1) Probe is Failed and Probe3 is Working Probe", 45 "Control Probe Temperature Fail Low", 46 "Control Probe Temperature Fail High", 47 "Control Probe Temperature Low", 48 "Control Probe Temperature High", 49 "Low Temperature Indication- For Diff. Mode", 50 "Low Temperature Alarm- For Diff. Mode", 51 "Low Temperature  O/P OFF- For Diff. Mode", 52 "Relay outputs OFF on Ht Fault", 53 "AFt Fault", 54 "AFt Fault-Manual Reset", 55 "Probe 3 Temperature Fault 1, it’s only for Indication", 56 "Probe 3 Temperature Fault 1, Alarm is ON", 57 "Probe 3 Low Temperature Fault 1, Outputs are OFF as per setting", 58 "Probe 3 High Temperature Fault 1, Outputs are OFF as per setting", 59 "Probe 3 Low Temperature Fault 1, Outputs are OFF as per setting- Manual Reset", 60 "Probe 3 High Temperature Fault 1, Outputs are OFF as per setting Manual Reset", 61 "Probe 3 Temperature Fault 2, it’s only for Indication", 62 "Probe 3 Temperature Fault 2, Alarm is ON", 63 "Probe 3 Low Temperature Fault 2, Outputs are OFF as per setting", 64 "Probe 3 High Temperature Fault 2, Outputs are OFF as per setting", 65 "Probe 3 Low Temperature Fault 2, Outputs are OFF as per setting- Manual Reset", 66 "Probe 3 High Temperature Fault 2, Outputs are OFF as per setting Manual Reset"
S11: 0 "PRB1-CONTROL", 1 "PRB3-CONTROL", 2 "PRB3-CHNG", 3 "PRB3-CHNG AL"
S12: 0 "DISABLE", 1 "EnAb", 2 "EnAP", 3 "EnA1", 4 "EnA2", 5 "En12"
S13: 0 "DISABLE", 1 "1/2 INCH", 2 "3/4 INCH", 3 "1 INCH", 4 "1.25 INCH", 5 "1.5 INCH", 6 "2 INCH"
S14: 0 "DISABLE", 1 "AUX-OPEN", 2 "AUX-CLOSE", 3 "CWFS-OPEN", 4 "CWFS-CLOSE"
S15: 0 "DISABLE", 1 "20A_DISP", 2 "20A_WORK", 3 "50A_DISP", 4 "50A_WORK"
S16: 0 "AFT-SP", 1 "AFT-PRB3", 2 "AFT-LPM", 3 "PRB3-LPM/ REF-LPM", 4 "PRB3-SP/ REF-SP", 5 "LPM/SP", 6 "PRB1-SP"
)lines";

// Each line states its own address, so a new line moves no other register and gaps such as 145 are
// harmless. Registers 0 to 39 are marked read-only, those from 50 on are not. A code is not unique
// here: vEr stands at 1 and 174, did at 3 and 163, rS at 4 and 169, so only the address tells such
// pairs apart. Registers with an alt have two meanings. While AU1 is 3 ("PRSV" in S7), 151 is no
// longer AU3 with 0…1 but PrS1 in °C with −10…10; while AU7 is 3 or 4, 156 to 160 are CWF1 to
// CWF5.
constexpr char16_t tiq260[] = uR"lines(
0 PVR Key "PVR Key": 0…65535, read-only
1 vEr "Software Revision": 0…65535, read-only
2 Code "Controller Code": 0…65535, read-only
3 did "Device (Slave) ID": 1…247, read-only
4 rS "rS Parameter": 0…1, read-only, {0 "0.1 Deg C", 1 "1 Deg C"}
5 Prb "Probe Indication": 0…4, read-only, {1 "Probe 1 (Liquid)", 3 "Probe 3", 4 "Probe 4"}
6 CtrlTemp "Control Temperature": °C, temp, −50…150, read-only
7 Pb1 "Probe 1 (Liquid) Temp": °C, temp, −50…150, read-only
8 Pb2 "Probe 2 (Antifreeze) Temp": °C, temp, −50…150, read-only
9 Pb3 "Probe 3 (Reference) Temp": °C, temp, −50…150, read-only
10 Pb4 "Probe 4 Temp": °C, temp, −50…150, read-only
16 LPM "LPM (Flow Rate)": LPM, 0…9999, float, read-only
18 DlyStat "Delay Status": 0…65535, read-only
20 RlyStat "Relay Status": 0…65535, read-only
21 Flt1 "Common Fault 1": 0…65535, read-only
22 FltP3 "Probe 3 Fault": 0…65535, read-only
23 FltP4 "Probe 4 Fault": 0…65535, read-only
24 Flt4 "Common Fault 4": 0…65535, read-only
25 FltPump "Pump Fault": 0…65535, read-only
26 FltFan "Condenser Fan Fault": 0…65535, read-only
27 FltComp "Compressor Fault": 0…65535, read-only
28 PrH "Pump Run Hours": Hrs, 0…65535, read-only
30 CFrH "Cond Fan Run Hours": Hrs, 0…65535, read-only
32 CrH "Comp Run Hours": Hrs, 0…65535, read-only
35 CompOnRem "Comp ON Delay Rem": Sec, 0…999, read-only
36 CompOffRem "Comp OFF Delay Rem": Sec, 0…999, read-only
37 St2_RO "Set Point Readout": °C, temp, −50…150, read-only
38 LogHi "Log High Temp": °C, temp, −50…150, read-only
39 LogLo "Log Low Temp": °C, temp, −50…150, read-only
50 St0 "Probe Selection": 0…6, S1
51 St1 "Working Type": 0…2, {0 "Differential", 1 "Normal Cooling", 2 "Normal Heat Pump"}
52 St2 "Set Point": °C, temp, −50…150
53 St3 "Differential": °C, temp, 1…20
54 St4 "High Temp Alarm SP": °C, temp, −50…150
55 St4d "High Temp Alarm Diff": °C, temp, 1…20
56 St5 "Low Temp Alarm SP": °C, temp, −50…150
57 St5d "Low Temp Alarm Diff": °C, temp, 1…20
58 St6 "Max Set Point Limit": °C, temp, −50…150
59 St7 "Min Set Point Limit": °C, temp, −50…150
60 St8 "Ht-Lt Power On Delay": Min, 0…20
61 St9 "Ht-Lt Normal Delay": Sec, 0…30
62 St11 "Comp Restart Delay": Min, 0…20
63 St12 "Comp Min ON Delay": Min, 0…20
64 St14 "Pump Enable/Disable": 0…2, {0 "Disable", 1 "Always ON", 2 "ON with Compressor"}
65 St16 "Condenser Fan Enable/Disable": 0…2, {0 "Disable", 1 "Always ON", 2 "ON with Compressor"}
66 St17 "Condenser Fan Start Delay": Sec, 0…20
67 St18 "Probe1(Liquid) Calibration": °C, temp, −10…10
68 St19 "Probe3 Calibration": °C, temp, −10…10
69 St20 "Probe4 Calibration": °C, temp, −10…10
70 Pb3E "Probe 3 Enable": 0…5, S2
71 Pb30 "Probe 3 Set Point": °C, temp, −30…80
72 Pb31 "Probe 3 Differential": °C, temp, −10…10
73 Pb32 "Probe 3 Delay": Sec, 0…180
74 Pb33 "Probe 3 Action": 0…3, S3
75 Pb34 "Probe 3 Reset Mode": 0…1, {0 "Auto", 1 "Manual"}
76 Pb35 "Probe 3 Set Point 2": °C, temp, −30…80
77 Pb36 "Probe 3 Differential 2": °C, temp, −10…10
78 Pb37 "Probe 3 Delay 2": Sec, 0…180
79 Pb38 "Probe 3 Action 2": 0…3, S3
80 Pb39 "Probe 3 Reset Mode 2": 0…1, {0 "Auto", 1 "Manual"}
81 Pb4E "Probe 4 Enable": 0…5, S2
82 Pb40 "Probe 4 Set Point": °C, temp, −30…80
83 Pb41 "Probe 4 Differential": °C, temp, −10…10
84 Pb42 "Probe 4 Delay": Sec, 0…180
85 Pb43 "Probe 4 Action": 0…3, S3
86 Pb44 "Probe 4 Reset Mode": 0…1, {0 "Auto", 1 "Manual"}
87 Pb45 "Probe 4 Set Point 2": °C, temp, −30…80
88 Pb46 "Probe 4 Differential 2": °C, temp, −10…10
89 Pb47 "Probe 4 Delay 2": Sec, 0…180
90 Pb48 "Probe 4 Action 2": 0…3, S3
91 Pb49 "Probe 4 Reset Mode 2": 0…1, {0 "Auto", 1 "Manual"}
92 St34 "Low Temp Set Point Fault": 0…5, S4
93 St35 "Low Temp Set Point": °C, temp, −30…80
94 St36 "Low Temp Differential": °C, temp, 1…20
95 St37 "Low Temp Delay": Sec, 0…30
96 St38 "High Temp Fault Status": 0…2, {0 "No Action", 1 "Fan + Comp OFF", 2 "All OFF"}
97 AF1 "AFT Probe Enable": 0…1, {0 "Disable", 1 "Enable"}
98 AF2 "AFT Tripping Set Point": °C, temp, −30…50
99 AF3 "AFT Differential": °C, temp, 1…10
100 AF4 "AFT Probe Calibration": °C, temp, −10…10
101 AF5 "AFT Sense Delay": Sec, 0…180
102 AF6 "AFT Reset": 0…1, {0 "Auto", 1 "Manual"}
103 FL0 "Flow Sensor Function": 0…1, {0 "Display Only", 1 "Fault Sensing"}
104 FL1 "To Enable Flow Sensor": 0…6, S5
105 FL2 "Low LPM Set Point": LPM, 2…300, float
106 FLd "Flow Differential": LPM, 1…99, float
107 FL3 "Flow Sensor Calibration": LPM, −10…10, float
108 FL4 "Low Flow Sensing Delay": Sec, 0…180
109 AL1 "HP Fault Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
110 AL2 "HP Fault Delay": Sec, 0…180
111 AL3 "HP Fault Reset": 0…3, S6
112 AL4 "HP Fault Retrials": 1…5
113 AL5 "LP Fault Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
114 AL6S "LP Fault Delay Surge": Sec, 0…180
115 AL6n "LP Fault Delay Normal": Sec, 0…180
116 AL7 "LP Fault Reset": 0…3, S6
117 AL8 "LP Fault Retrials": 1…5
118 AL21 "SPPR Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
119 SPAd "SPP Fault Sensing Delay": Sec, 0…30
120 AL22 "EWFS Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
121 AL23 "EWFS Delay": Sec, 0…180
122 AL27 "LWL Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
123 AL28 "LWL Delay": Sec, 0…180
124 AL29 "Alarm Relay Enable": 0…1, {0 "Disable", 1 "Close on Fault"}
125 AL31 "Remote IP Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
126 AL32 "Remote IP Delay": Sec, 0…90
127 AL33 "Status on Remote Fault": 0…2, {0 "No Action", 1 "Alarm Only", 2 "All OFF"}
128 AL35 "MWL Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
129 AL36 "MWL Delay": Sec, 0…180
130 AL37 "Status on MWL Fault": 0…5, S3
131 AL38 "Pump OL Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
132 AL39 "Pump OL Delay": Sec, 0…180
133 AL40 "Pump OL Reset": 0…3, S6
134 AL41 "Pump OL Retrials": 1…5
135 AL42 "Cond Fan OL Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
136 AL43 "Cond Fan OL Delay": Sec, 0…180
137 AL44 "Cond Fan OL Reset": 0…3, S6
138 AL45 "Cond Fan OL Retrials": 1…5
139 AL50 "Comp OL Logic": 0…2, {0 "Disable", 1 "Sense on Open", 2 "Sense on Close"}
140 AL51 "Comp OL Delay": Sec, 0…180
141 AL52 "Comp OL Reset": 0…3, S6
142 AL53 "Comp OL Retrials": 1…5
143 CS0 "Status EWFS/LPM/LWL": 1…2, {1 "Fan + Comp OFF", 2 "All OFF"}
144 CS1 "Start-up Delay": Sec, 0…180
146 CS7 "Pump Reset": 0…2, {0 "Auto", 1 "Manual", 2 "Both"}
147 CS8 "Pump Trip Delay": Sec, 0…180
148 CS9 "Pump Force Restart Delay": Min, 1…120
149 AU1 "Aux Relay Function": 0…7, S7
150 AU2 "Aux Relay Probe": 0…2, {0 "Control Temp", 1 "Probe 3", 2 "Probe 4"}
151 AU3 "Aux Relay Action": 0…1; alt while AU1 ∈ {3}: PrS1 "PRSV On Differential" °C, temp, −10…10
152 AU4 "Aux Relay Set Point": °C, temp, −30…80; alt while AU1 ∈ {3}: PrS2 "PRSV Off Differential (Negative side)" °C, temp, 0…10
153 AU5 "Aux Relay Hysteresis": °C, temp, 0.5…10; alt while AU1 ∈ {3}: PrS3 "PRSV Off Differential (Positive side)" °C, temp, 0…10
154 AU6 "Aux Relay Restart Delay": Sec, 0…180
155 AU7 "Aux / CWFS Digital Input Enable": 0…4, S8
156 AU8 "Aux DI Assignment": 0…3; alt while AU7 ∈ {3, 4}: CWF1 "Power ON Delay for CWFS Fault" Sec, 0…180
157 AU9 "Aux DI Sense Delay": Sec, 0…180; alt while AU7 ∈ {3, 4}: CWF2 "CWFS Fault Sensing Delay" Sec, 0…180
158 AU10 "Action on Aux DI Fault": 0…2, {0 "No Action", 1 "Alarm Only"}; alt while AU7 ∈ {3, 4}: CWF3 "Status on CWFS Fault" 0…3
159 AU11 "Aux DI Fault Reset": 0…1; alt while AU7 ∈ {3, 4}: CWF4 "CWFS Fault Reset" 0…1
160 AU12 "Aux DI Fault Retrials": 1…5; alt while AU7 ∈ {3, 4}: CWF5 "CWFS Fault Retrials" 1…5
161 CS11 "Clear Fault Log": 0…1, {0 "No", 1 "Yes"}
162 CS12 "Second Line Display": 0…11, S9
163 did "Modbus Unit ID": 0…250
164 bAUd "Baud Rate for Modbus": 1…4, {1 "9600", 2 "19200", 3 "38400", 4 "57600"}
165 PAr "Parity for Modbus": 0…2, {0 "None", 1 "Even", 2 "Odd"}
166 PA "Password": 0…9999
167 LP "Keypad Lock": 0…1, {0 "Unlocked", 1 "Locked"}
168 FS "Restore Factory Defaults": 0…1, {0 "No", 1 "Yes"}
169 rS "Controller Resolution": 0…1, {0 "0.1 Deg C", 1 "1 Deg C"}
170 CS17 "Value Flashing Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}
171 CS18 "Clear Pump Run Hours": 0…1, {0 "No", 1 "Yes"}
172 CS20 "Clear Cond Fan Run Hours": 0…1, {0 "No", 1 "Yes"}
173 CS22 "Clear Comp Run Hours": 0…1, {0 "No", 1 "Yes"}
174 vEr "Software Version": 0…65535
)lines";

// The numeric codes are the address plus 40001, so address 5 is "40006" and 49 is "40050". Limits
// may follow other parameters: with St1 at 1 or 2, St7 at 5 and St6 at 20, St2 may run from 6 to
// 19, and with St1 at 0 from −10 to 10. Its fixed range −29…79 is the widest those rules can give,
// from −30 + 1 to 80 − 1. The rules name parameters by code, so renaming St1, St2, St4 to St7,
// AF1, AF2, ULS, OLS, AU1 or AU7 means changing them too. Case matters: RS and rS, or vEr and VEr,
// are different registers.
constexpr char16_t vm140[] = uR"lines(
1 vEr "Software Revision": 0…65535, read-only
4 RS "rS Parameter (read-only mirror of TEMP RESOLUTION)": 0…65535, read-only, {0 "0.1 Deg C", 1 "1 Deg C"}
5 40006 "Probe Indication on which Controller is working": −32768…32767, read-only, {1 "Probe1 (Liquid)", 3 "Probe3"}
6 40007 "Control Temperature": °C, temp, −3276.8…3276.7, read-only
7 40008 "Probe1(Liquid) Temperature": °C, temp, −3276.8…3276.7, read-only
8 40009 "Antifreeze(Probe2) Temperature": °C, temp, −3276.8…3276.7, read-only
9 40010 "Probe3(Reference) Temperature": °C, temp, −3276.8…3276.7, read-only
10 40011 "Compressor Current": A, ×0.1, −3276.8…3276.7, read-only
16 40017 "LPM": LPM, 0…65535, read-only
18 40019 "Delay Status": 0…65535, read-only
20 40021 "Relay Status": 0…65535, read-only
21 40022 "Fault Status Common1": 0…65535, read-only
22 40023 "Fault Status Common2": 0…65535, read-only
23 40024 "Fault Status Common3": 0…65535, read-only
24 40025 "Fault Status Pump": 0…65535, read-only
25 40026 "Fault Status Condenser Fan": 0…65535, read-only
26 40027 "Fault Status Compressor": 0…65535, read-only
27 40028 "Fault Status 1 Compressor": 0…65535, read-only
28 40029 "PrH": Hrs, 0…65535, read-only
30 40031 "CFrH": Hrs, 0…65535, read-only
32 40033 "CrH": Hrs, 0…65535, read-only
35 40036 "Remaining Compressor On Delay in Seconds": Sec, 0…65535, read-only
36 40037 "Remaining Compressor Off Delay in Seconds": Sec, 0…65535, read-only
37 40038 "Set Point(St2)": °C, temp, −3276.8…3276.7, read-only
38 40039 "Control Temp Log High": °C, temp, −3276.8…3276.7, read-only
39 40040 "Control Temp Log Low": °C, temp, −3276.8…3276.7, read-only
40 40041 "Fault1": 0…65535, read-only, S10
41 40042 "Fault2": 0…65535, read-only, S10
42 40043 "Fault3": 0…65535, read-only, S10
43 40044 "Fault4": 0…65535, read-only, S10
44 40045 "Fault5": 0…65535, read-only, S10
45 40046 "Fault6": 0…65535, read-only, S10
46 40047 "Fault7": 0…65535, read-only, S10
47 40048 "Fault8": 0…65535, read-only, S10
48 40049 "Fault9": 0…65535, read-only, S10
49 40050 "Fault10": 0…65535, read-only, S10
50 St0 "SENSOR SELECT": 0…3, S11
51 St1 "WORKING TYPE": 0…2, {0 "DIFF", 1 "NORMAL-C", 2 "NORMAL-H"}
52 St2 "COMP. ON SETPOINT": °C, temp, −29…79, min = St7 + 1 while St1 ∈ {1, 2}, else −10, max = St6 − 1 while St1 ∈ {1, 2}, else 10
53 St3 "COMPRESSOR DIFF.": °C, temp, 1…20
54 St4 "HIGH TEMP. ALARM": °C, temp, 1…80, min = St5 + 1
55 St4d "HIGH TEMP. DIFF.": °C, temp, 1…20
56 St5 "LOW TEMP. ALARM": °C, temp, −30…79, max = St4 − 1
57 St5d "LOW TEMP. DIFF.": °C, temp, 1…20
58 St6 "MAX SET POINT LIMIT": °C, temp, −30…80, min = St2 + 1
59 St7 "MIN SET POINT LIMIT": °C, temp, −30…80, min = AF2 + 1 while AF1 ∈ {1}, max = St2 − 1
60 St8 "HT/LT POWER ON DELAY": Min, 0…20
61 St9 "HT/LT NORMAL DLY.": Sec, 0…30
62 St11 "COMP. TIME DELAY": Min, 0…20
63 St12 "MIN. ON TIME FOR COMP": Min, 0…20
64 St14 "PUMP OUTPUT": 0…2, {0 "DISABLE", 1 "ALWAYS ON", 2 "WITH COMP"}
65 St16 "CONDENSER OUTPUT": 0…2, {0 "DISABLE", 1 "ALWAYS ON", 2 "WITH COMP"}
66 St17 "CONDENSER DELAY": Sec, 10…20
67 St18 "PROBE1 OFFSET": °C, temp, −10…10
68 St19 "PROBE3 OFFSET": °C, temp, −10…10
69 PB3E "PROBE3": 0…5, S12
70 PB30 "PROBE3 ALARM1 SP": °C, temp, −30…80
71 PB31 "PROBE3 ALM1 DIFF": °C, temp, −10…10
72 PB32 "PROBE3 ALM1 DLY": Sec, 0…180
73 PB33 "OUTPUT STATUS AT PRB3-A1": 0…3, {0 "IND", 1 "INDA", 2 "COFF", 3 "AOFF"}
74 PB34 "PROBE3 ALM1 RST": 0…1, {0 "AUTO", 1 "MANUAL"}
75 PB35 "PROBE3 ALARM2 SP": 0…1, {0 "AUTO", 1 "MANUAL"}
76 PB36 "PROBE3 ALM2 DIFF": °C, temp, −10…10
77 PB37 "PROBE3 ALM2 DLY": Sec, 0…180
78 PB38 "OUTPUT STATUS AT PRB3-A1": 0…3, {0 "IND", 1 "INDA", 2 "COFF", 3 "AOFF"}
79 PB39 "PROBE3 ALM-2 RST": 0…1, {0 "AUTO", 1 "MANUAL"}
80 St34 "COMP STATUS AT LTS-F": 0…4, {0 "Disable", 1 "IND", 2 "INDA", 3 "COFF", 4 "AOFF"}
81 St35 "LOW TEMP. SP": °C, temp, −30…80
82 St36 "LOW TEMP. DIFF.": °C, temp, 1…20
83 St37 "LTS FLT. SENSING DELAY": Sec, 0…30
84 St38 "COMP STATUS AT HT-FLT": 0…2, {0 "IND", 1 "COFF", 2 "AOFF"}
85 AF1 "AFT PROBE": 0…1, {0 "DISABLE", 1 "ENABLE"}
86 AF2 "AFT SET POINT": °C, temp, −30…50
87 AF3 "AFT DIFFERENTIAL": °C, temp, 1…10
88 AF4 "AFT PROBE OFFSET": °C, temp, −10…10
89 AF5 "AFT FLT SENSING DELAY": Sec, 0…180
90 AF6 "AFT FLT RESET TYPE": 0…1, {0 "AUTO", 1 "MANUAL"}
91 FL0 "FLOW SENSOR WRK.": 0…1, {0 "INDICATION", 1 "WORKING"}
92 FL1 "FLOW SENSOR": 0…6, S13
93 FL2 "LPM SET POINT": LPM, 2…300
94 FL3 "LPM DIFFERENTIAL": LPM, 2…10
95 FLD "FLOW SENSOR OFFSET": LPM, −10…10
96 FL4 "FLOW SENSING DELAY": Sec, 0…180
97 AL1 "HP FAULT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
98 AL2 "HP FAULT SENSING DELAY": Sec, 0…180
99 AL3 "HP FAULT RESET TYPE": 0…3, {0 "AUTO-A", 1 "MANUAL-A", 2 "AUTO-B", 3 "MANUAL-B"}
100 AL4 "RETRIALS FOR HP FAULT": 1…5
101 AL5 "LP FAULT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
102 AL6S "LP FAULT SENSING S-DLY": Sec, 0…180
103 AL6N "LP FAULT SENSING N-DLY": Sec, 0…180
104 AL7 "LP FAULT RESET TYPE": 0…3, {0 "AUTO-A", 1 "MANUAL-A", 2 "AUTO-B", 3 "MANUAL-B"}
105 AL8 "RETRIALS FOR LP FAULT": 1…5
106 AL21 "SPPR FAULT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
107 SPAD "SPPR FLT SENSING DELAY": Sec, 0…30
108 AL22 "EWFS FAULT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
109 AL23 "EWFS FLT SENSING DELAY": Sec, 0…180
110 AL27 "LWL FAULT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
111 AL28 "LWL FLT SENSING DELAY": Sec, 0…180
112 AL29 "ALARM RELAY": 0…2, {0 "DISABLE", 1 "ENB-NO", 2 "ENB-NC"}
113 AL31 "REMOTE INPUT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
114 AL32 "RMT I/P SENSING DELAY": Sec, 0…90
115 AL33 "OUTPUT STATUS AT RMT-F": 0…2, {0 "IND", 1 "INDA", 2 "AOFF"}
116 AL35 "MWL FAULT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
117 AL36 "MWL FLT SENSING DELAY": Sec, 0…180
118 AL37 "OUTPUT STATUS AT MWL-F": 0…3, {0 "IND", 1 "INDA", 2 "COFF", 3 "AOFF"}
119 AL38 "PUMP OL FAULT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
120 AL39 "PUMP OL SENSING DELAY": Sec, 0…180
121 AL40 "PUMP OL RESET TYPE": 0…3, {0 "AUTO-A", 1 "MANUAL-A", 2 "AUTO-B", 3 "MANUAL-B"}
122 AL41 "RETRIALS PUMP-OL FAULT": 1…5
123 AL42 "COND OL FAULT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
124 AL43 "COND OL SENSING DELAY": Sec, 0…180
125 AL44 "COND OL RESET TYPE": 0…3, {0 "AUTO-A", 1 "MANUAL-A", 2 "AUTO-B", 3 "MANUAL-B"}
126 AL45 "RETRIALS COND-OL FAULT": 0…5
127 AL50 "COMP OL FAULT": 0…2, {0 "DISABLE", 1 "OPEN", 2 "CLOSE"}
128 AL51 "COMP OL SENSING DELAY": Sec, 0…180
129 AL52 "COMP OL RESET TYPE": 0…1, {0 "AUTO", 1 "MANUAL"}
130 AL53 "RETRIALS COMP-OL FAULT": 1…5
131 CS0 "OUPUT STATUS AT PUMP-F": 1…2, {1 "COFF", 2 "AOFF"}
132 CS1 "POWER ON DLY FOR PUMP-F": Sec, 0…180
134 CS7 "PUMP FAULT RESET TYPE": 0…2, {0 "AUTO", 1 "MANUAL", 2 "BOTH"}
135 CS8 "PUMP TRIP DLY FOR PUMP-F": Sec, 0…180
136 CS9 "RESTART DLY FOR PUMP-F": Min, 1…120
137 AU1 "AUXILIARY RELAY": 0…6, S7
138 AU2 "AUX PROBE SELECT": 0…1, {0 "CONTROL", 1 "PROBE3"}
139 AU3 "AUXILIARY ACTION": 0…1, {0 "COOL", 1 "HEAT"}; alt while AU1 ∈ {3}: PRS1 "PRSV ON DIFF." °C, temp, −10…10
140 AU4 "AUXILIARY SP.": °C, temp, −30…80; alt while AU1 ∈ {3}: PRS2 "PRSV OFF DIFF-N" °C, temp, 0…10
141 AU5 "AUXILIARY DIFF.": °C, temp, 0.5…10; alt while AU1 ∈ {3}: PRS3 "PRSV OFF DIFF-P" °C, temp, 0…10
142 AU6 "AUXILIARY DELAY": Sec, 0…180
143 AU7 "AUXILIARY FAULT": 0…4, S14
144 AU8 "AUX INPUT SELECT": 0…3, {0 "RELAY", 1 "COMP", 2 "Ckt1", 3 "ALL"}; alt while AU7 ∈ {3, 4}: CWF1 "POWER ON DLY FOR CWFS-F" Sec, 0…180
145 AU9 "AUX. FLT SENSING DELAY": Sec, 0…180; alt while AU7 ∈ {3, 4}: CWF2 "CWFS FLT SENSING DELAY" Sec, 0…180
146 AU10 "ACTION ON AUX-F": 0…2, {0 "IND", 1 "INDA", 2 "OFF"}; alt while AU7 ∈ {3, 4}: CWF3 "ACTION ON CWFS-F" 0…3, {0 "IND", 1 "INDA", 2 "COFF", 3 "AOFF"}
147 AU11 "AUX. FAULT RESET TYPE": 2…3, {2 "AUTO-B", 3 "MANUAL-B"}; alt while AU7 ∈ {3, 4}: CWF4 "CWFS. FAULT RESET TYPE" 0…1, {0 "AUTO", 1 "MANUAL"}
148 AU12 "RETRIALS FOR AUX FAULT": 1…5; alt while AU7 ∈ {3, 4}: CWF5 "RETRIALS FOR CWF FAULT" 1…5
149 CT_SEL "COMPRESSOR CT": 0…4, S15
150 ULS "COMP. UNDERLOAD": A, ×0.1, 0…50, max = OLS − 1
151 OLS "COMP. OVERLOAD": A, ×0.1, 0…50, min = ULS + 1
152 ULD "UL SENSING DELAY": Sec, 0…180
153 OLD "OL SENSING DELAY": Sec, 0…180
154 ULR "RETRIALS FOR UNDER-LOAD": 1…5
155 OLR "RETRIALS FOR OVER-LOAD": 1…5
156 Ccal "CURRENT OFFSET": A, ×0.1, −2…2
157 BUZ "BUZZER OUTPUT": 0…1, {0 "DISABLE", 1 "ENABLE"}
158 B-Keys "BUZZER FOR KEYS": 0…1, {0 "DISABLE", 1 "ENABLE"}
159 Scroll_Time_F "SCROLL TIME FOR FAULTS": Sec, 0…5
160 Sys_AutoStrt "SYSTEM AUTO STRT": 0…1, {0 "DISABLE", 1 "ENABLE"}
161 CS11 "CLEAR FAULT LOG": 0…1, {0 "No", 1 "YES"}
162 CS12 "SECOND LINE DISP": 0…6, S16
163 did "MODBUS UNIT ID": 0…250, {0 "Disable"}
164 baud "MODBUS BAUD RATE": 1…4, {1 "9600", 2 "19200", 3 "38400", 4 "57600"}
165 Par "MODBUS PARITY": 0…2, {0 "NONE", 1 "EVEN", 2 "ODD"}
166 PASS "PASSWORD": 0…9999
167 LP "KEYAPAD LOCK": 0…1, {0 "UNLOCK", 1 "LOCK"}
168 FS "FACTORY SETTINGS": 0…1, {0 "NO", 1 "YES"}
169 rS "TEMP RESOLUTION": 0…1, {0 "0.1 Deg C", 1 "1 Deg C"}
171 CS18 "CLEAR PUMP RUNHR": 0…1, {0 "NO", 1 "YES"}
172 CS20 "CLEAR COND RUNHR": 0…1, {0 "NO", 1 "YES"}
173 CS22 "CLEAR COMP RUNHR": 0…1, {0 "NO", 1 "YES"}
174 VEr "SOFTWARE VERSION": 0…65535
)lines";

// Both list functions pass the result of this one to the parser, so a name such as S7 stands for
// the same labels in either list. The sets are parsed on the first call and not while the program
// loads, which keeps them independent of the order in which static objects of other source files
// are set up. The object is const and shared: code that wants other labels for one controller has
// to add a new set to the text instead of altering this one.
const OptionSets &sets() {
    // A local static is initialised once, even when two threads make the first call together; the
    // second waits until the first has finished. If the parse throws, the static counts as not
    // initialised, the exception reaches the caller, and the next call parses again. The text is
    // constant, so the result never needs refreshing.
    static const OptionSets parsed = parseOptionSets(optionSets);
    // This hands out a reference to the static object, not to a temporary, so it stays valid after
    // the call and until static objects are destroyed at program exit.
    return parsed;
}

} // namespace

// The option sets are cached but the list is not kept here: each call hands the whole text to the
// parser again and returns the list by value, so a caller that needs it often should hold on to
// the result. A line such as 53, St3, "Differential", °C, temp, 1…20 reads as address, code, name,
// unit, scale and range. A trailing S3 stands for the labels of that set, and labels in braces
// belong to that one line.
QList<ParamDef> tiq260Params() { return parseParamLines(tiq260, sets()); }
// The same sets go in here although this list takes only S7 and S10 to S16 from them. The argument
// is evaluated before the parser starts, so the sets are complete when the first line is read.
// Labels need not cover the whole range: did runs 0…250 and names only 0, and the fault registers
// 40041 to 40050 run 0…65535 while S10 names values from 1 to 66.
QList<ParamDef> vm140Params() { return parseParamLines(vm140, sets()); }

} // namespace keldra::builtin
