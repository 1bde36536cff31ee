// Built-in parameter lists of the Keldra 4410, RCX 3050 and RCX 1800T controllers. One definition
// per line, in list order, in the notation of param_notation.h; the option sets S1…S14 are shared by
// the three lists. Every list holds only holding registers with one word each.

#include "catalogue/builtin_tables.h"

#include "catalogue/param_notation.h"

namespace keldra::builtin {
namespace {

// Supplies the built-in parameter lists of three controllers by parsing text tables held in the
// program. These option sets are parsed once, on first use, and shared; the three public functions
// at the end each parse their own table on every call and return a new list. A parameter line
// refers to a set by its label, so renumbering a set here means changing the lines that use it. S2
// is the one set used by more than one list: AF2 in the first, DO2, A1F2 and A2F2 in the second,
// do2 and AF2 in the third. S13 and S14 differ only in option 3.
constexpr char16_t optionSets[] = uR"lines(
S1: 0 "Disable", 1 "Door Fault when Open", 2 "Door Fault when Closed", 3 "Comp Fault when Open", 4 "Comp Fault when Closed"
S2: 0 "No Action", 1 "No Action with Alarm", 2 "Compressor OFF", 3 "Fan OFF", 4 "Fan and Compressor OFF"
S3: 0 "Disable", 1 "Ht, Lt and PP Faults", 2 "Ht and PP Faults", 3 "Lt and PP Faults"
S4: 0 "Disable", 1 "Enable at Set Point", 2 "Enable at Heater Defrost"
S5: 0 "Disable", 1 "Indication Only", 2 "Indication with Alarm", 3 "Control Action"
S6: 0 "Room Probe", 1 "Aux Probe", 2 "Average of Both", 3 "Room Primary, Aux Secondary", 4 "Aux Primary, Room Secondary"
S7: 0 "Disable", 1 "Interval Based", 2 "Interval / Event", 3 "Event Based"
S8: 0 "Control Probe Temp", 1 "Evap-1 Probe Temp", 2 "Evap-2 Probe Temp", 3 "Set Point"
S9: 0 "RTC Time", 1 "Evap-1 Probe Temp", 2 "Evap-2 Probe Temp", 3 "Set Point", 4 "Control Probe Temp"
S10: 0 "Disable", 1 "Indication Only", 2 "Indication with Buzzer", 3 "Indication with Alarm", 4 "Buzzer and Alarm"
S11: 0 "Disable", 1 "Enable", 2 "ENB-AL-BZ", 3 "ENB-TIME", 4 "ENB-TEMP"
S12: 0 "Disb_CT", 1 "CT_20A_Disp", 2 "CT_20A_Work", 3 "CT_50A_Disp", 4 "CT_50A_Work"
S13: 0 "Disable", 1 "HT/LT and PP, DI Faults", 2 "HT and PP, DI Faults", 3 "LT and PP, Comp Faults"
S14: 0 "Disable", 1 "HT/LT and PP, DI Faults", 2 "HT and PP, DI Faults", 3 "LT and PP, DI Faults"
)lines";

// The raw literal needs its "lines" delimiter: names such as "Differential (P4)" contain a closing
// bracket followed by a quote, which would end a plain raw string early. The u prefix makes the
// text UTF-16, where °, …, − and × take one unit each. Limits are written with the − character,
// not the ASCII hyphen. The range of an option parameter has to match its option values: AF0 runs
// 0…4 because S1 defines 0 to 4, while bd runs 1…4 because its first option is 1. Adding an option
// therefore means widening the range too.
constexpr char16_t keldra4410[] = uR"lines(
1 vEr "Software Revision": 0…65535, read-only
30 SP "Compressor ON Set Point": °C, temp, −50…150
31 P2 "High Temp Alarm Set Point": °C, temp, −50…150
32 P3 "Low Temp Alarm Set Point": °C, temp, −50…150
33 HS "Max Set Point Limit": °C, temp, −50…150
34 LS "Min Set Point Limit": °C, temp, −50…150
35 P4 "Differential (P4)": °C, temp, 1…20
36 P5 "Probe Calibration (P5)": °C, temp, −10…10
37 P6 "Time Delay Restart (P6)": Min, 0…99
38 Ot "Min ON Time (Ot)": Min, 0…20
39 E1 "Relay Status on Probe Fail (E1)": 0…2, {0 "OFF", 1 "ON", 2 "Cyclic"}
40 Cn "Comp OFF Time Probe Fault (Cn)": Min, 1…99
41 Cy "Comp ON Time Probe Fault (Cy)": Min, 1…99
42 dF0 "Defrost Start Mode (dF0)": 0…1, {0 "Time", 1 "Time or Temperature"}
43 E2 "Defrost Type (E2)": 0…1, {0 "Electric Defrost", 1 "Hot Gas Defrost"}
44 E3 "Drip Time (E3)": Min, 0…99
45 E4 "Post Drip Time (E4)": Min, 0…99
46 E5 "Defrost Duration Coil Fail (E5)": Min, 0…10
47 E6 "Defrost Computation Method (E6)": 0…1, {0 "Controller ON", 1 "Compressor ON"}
48 P7 "Defrost Duration / Manual Defrost (P7)": Min, 0…99
49 P8 "Defrost Frequency (P8)": Hrs, 1…31
50 P9 "Power ON Defrost Delay (P9)": Min, 0…99
51 L1 "Evap Fan Stop Temp (L1)": °C, temp, −50…50
52 L2 "Evap Fan Restart Delay (L2)": Min, 0…20
53 L3 "Evap Fan Op When Comp Off (L3)": 0…1, {0 "OFF with Compressor", 1 "Independent of Compressor"}
54 L4 "Fan Differential (L4)": °C, temp, 1…20
55 L5 "Probe 2 Calibration (L5)": °C, temp, −10…10
57 L7 "Defrost Stop Temp (L7)": °C, temp, −50…50
58 L8 "Defrost Start Temp (L8)": °C, temp, −50…50
59 L9 "Defrost Start Delay (L9)": Min, 0…99
60 AF0 "Aux Fault Enable (AF0)": 0…4, S1
61 AF1 "Aux Fault Sensing Delay (AF1)": Sec, 0…99
62 AF2 "Aux Fault Action (AF2)": 0…4, S2
63 AF3 "Aux Fault Reset Mode (AF3)": 0…1, {0 "Auto Reset", 1 "Manual Reset"}
64 AF4 "Aux Fault Retries (AF4)": 1…10
65 do3 "Door Open Delay (do3)": Sec, 0…180
66 did "Device ID (did)": 1…250
67 bd "Baud Rate (bd)": 1…4, {1 "9600", 2 "19200", 3 "38400", 4 "57600"}
69 ddF "Display During Defrost (ddF)": 0…1, {0 "Default Display", 1 "Defrost Label"}
70 nd "Default Display (nd)": 0…2, {0 "Room Temperature", 1 "Coil Temperature", 2 "Set Point"}
71 dd "Display Delay (dd)": Sec, 0…36
72 AL "Alarm Relay Activate (AL)": 0…3, S3
73 Ad "Alarm Power On Delay (Ad)": Min, 0…99
74 rS "Controller Resolution (rS)": 0…1, {0 "0.1 Deg C", 1 "1 Deg C"}
75 PA "Password (PA)": −999…999
76 LP "Keypad Lock (LP)": 0…1, {0 "Unlock", 1 "Lock"}
77 FS "Restore Factory Defaults (FS)": 0…1, {0 "Disable", 1 "Factory Set"}
)lines";

// Underload and overload limits come in pairs that bound each other by code: C-US with C-OS, E1US
// with E1OS, and E2US with E2OS. With C-OS at 15 the ceiling of C-US is 14, and with C-US at 10
// the floor of C-OS is 11, so the two cannot meet. The fixed ranges agree at the ends: C-OS at 20
// gives 19, the top of C-US, and C-US at 0 gives 1, the bottom of C-OS. In "C-OS − 1" the hyphen
// belongs to the code and the spaced − is the subtraction. Renaming a code means changing its
// partner's line as well.
constexpr char16_t rcx3050[] = uR"lines(
1 vEr "Software Revision": 0…65535, read-only
75 SP "Set Point for Control Probe": °C, temp, −50…150, [Process]
76 QFS "Quick Freeze Set Point": °C, temp, −50…150, [Process]
77 HS "Maximum Set Point Limit": °C, temp, −50…150, [Process]
78 LS "Minimum Set Point Limit": °C, temp, −50…150, [Process]
79 P4 "Differential for Control Probe": °C, temp, 0.1…20, [Process]
80 P6 "Time Delay (Restart)": Min, 0…20, [Process]
81 Ot "Minimum ON Time For Compressor": Min, 0…20, [Process]
82 E1 "Relay Status at Control Probe Fail": 0…2, {0 "OFF", 1 "ON", 2 "Cyclic"}, [Process]
83 Cn "Compressor OFF Time for Probe Fault": Min, 1…99, [Process]
84 Cy "Compressor ON Time for Probe Fault": Min, 1…99, [Process]
85 QFD "Set Quick Freeze Duration": Hrs, 0…12, [Process]
86 CND1 "Condenser On Delay Timing": Sec, 0…30, [Process]
87 CND2 "Condenser Status at Hot Gas Defrost": 0…1, {0 "OFF", 1 "ON"}, [Process]
88 SVS "Solenoid Valve Relay Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}, [Process]
89 PDN "Pump Down": 0…2, S4, [Process]
90 RS "To Set Controller Resolution": 0…1, {0 "0.1 Deg C", 1 "1 Deg C"}, [Process]
91 AXPB "Auxiliary Probe Enable/Disable": 0…3, S5, [Process]
92 CPS "Control Probe Selection": 0…4, S6, [Process]
93 RMPB "Room Probe Enable/Disable": 0…2, {0 "Disable", 1 "Indication Only", 2 "Indication with Alarm"}, [Process]
95 ERG "Energy Saving Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}, [Energy saving]
96 EDIF "Energy Saving Differential": °C, temp, 1…20, [Energy saving]
97 ERST "Energy Saving Start Time": Hours, 0…23, [Energy saving]
98 ERSP "Energy Saving Stop Time": Hours, 0…23, [Energy saving]
99 LN "Number of Evaporator": 0…1, {0 "One", 1 "Both"}, [Evap Fan]
100 L0 "Evap. Coil Probe Logic Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}, [Evap Fan]
101 L1 "Evap. Fan Stop Temp (L1)": °C, temp, −50…50, [Evap Fan]
102 L2 "Evap fan restart delay (L2)": Min, 0…20, [Evap Fan]
103 L3 "Evap. Fan operation Compressor OFF": 0…1, {0 "OFF", 1 "ON"}, [Evap Fan]
104 L4 "Evap. Fan Differential (Hysteresis)": °C, temp, 1…20, [Evap Fan]
105 L6 "Evap. Fan status during Defrost": 0…1, {0 "OFF", 1 "ON"}, [Evap Fan]
106 L0-2 "Evap. Coil 2 Probe Logic Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}, [Evap Fan]
107 L1-2 "Evap. 2 Fan Stop Temp (L1-2)": °C, temp, −50…50, [Evap Fan]
108 P7 "Defrost Duration": Min, 0…99, [Defrost]
109 P8 "Defrost Frequency": Hrs, 0…31, [Defrost]
110 P9 "Power ON Defrost Delay": Min, 0…99, [Defrost]
111 E0ST "Defrost Start Logic Selection": 0…1, {0 "Time Based", 1 "Temp and Time Based"}, [Defrost]
112 E2 "To set type of Defrost": 0…1, {0 "Electric Defrost", 1 "Hot Gas Defrost"}, [Defrost]
113 RDF "Real-Time Defrost Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}, [Defrost]
114 RDFT "Real time Defrost Start Time": Hours, 0…23, [Defrost]
115 L7 "Defrost Stop Temperature": °C, temp, −50…50, [Defrost]
116 L8 "Defrost Start Temperature": °C, temp, −50…50, [Defrost]
117 L9 "Defrost Start Temp Delay": Min, 0…60, [Defrost]
118 P7-2 "Defrost-2 Duration": Min, 0…99, [Defrost]
119 D2DY "Delay Between Both Defrost": Sec, 0…10, [Defrost]
120 L7-2 "Defrost 2 Stop Temperature": °C, temp, −50…50, [Defrost]
121 L8-2 "Defrost 2 Start Temperature": °C, temp, −50…50, [Defrost]
122 L9-2 "Defrost 2 Start Temp Delay": Min, 0…60, [Defrost]
123 E3 "Drip Time": Min, 0…99, [Defrost]
124 E4 "Post Drip Time": Min, 0…99, [Defrost]
125 E5 "Defrost duration Probe Fail": Min, 1…15, [Defrost]
126 E6 "Computation Method Defrost Freq": 0…1, {0 "Controller ON", 1 "Compressor ON"}, [Defrost]
127 DO0 "Door Input Sensing Logic": 0…2, {0 "Disable", 1 "Active when Open", 2 "Active when Closed"}, [Door Input]
128 DO1 "Door Open Sensing Delay": Sec, 0…600, [Door Input]
129 DO2 "Compressor/Fan Status at Door Open": 0…4, S2, [Door Input]
130 DO3 "Temp Hold Delay Door Open": Sec, 0…180, [Door Input]
131 LD "Light ON Duration": Min, 0…30, [Light]
132 LSD "Light ON at door open": 0…1, {0 "Disable", 1 "Enable"}, [Light]
133 LOG "Data Logging Enb/Dis": 0…3, S7, [Logging]
134 LOGT "Logging Interval": Min, 1…60, [Logging]
135 DNLD "Download Log to SD": −2…1, {-2 "Clear", 0 "No", 1 "Yes"}, [Logging]
136 DNLA "Download Alarm to SD": −2…1, {-2 "Clear", 0 "No", 1 "Yes"}, [Logging]
137 P2 "High Temp Alarm": °C, temp, −50…50, [Alarm]
138 P2D "Differential for HT Reset": °C, temp, 1…10, [Alarm]
139 P3 "Low Temp Alarm": °C, temp, −50…50, [Alarm]
140 P3D "Differential for LT Reset": °C, temp, 1…10, [Alarm]
141 ADT "HT/LT Power ON Delay": Min, 0…100, [Alarm]
142 HPF0 "HP Fault Sensing Logic": 0…2, {0 "Disable", 1 "Active when Open", 2 "Active when Closed"}, [Alarm]
143 HPF1 "HP Fault Sensing Delay": Sec, 0…180, [Alarm]
144 HPF3 "HP Fault Auto/Manual": 0…1, {0 "Auto Reset", 1 "Manual Reset"}, [Alarm]
145 HPF4 "HP Manual Retrials": 1…10, [Alarm]
146 LPF0 "LP Fault Sensing Logic": 0…2, {0 "Disable", 1 "Active when Open", 2 "Active when Closed"}, [Alarm]
147 LPFS "LP Fault Surge Delay": Sec, 0…180, [Alarm]
148 LPFN "LP Fault Normal Delay": Sec, 0…180, [Alarm]
149 LPF3 "LP Fault Auto/Manual": 0…1, {0 "Auto Reset", 1 "Manual Reset"}, [Alarm]
150 LPF4 "LP Manual Retrials": 1…10, [Alarm]
151 A1F0 "AUX1 Fault Sensing Logic": 0…2, {0 "Disable", 1 "Active when Open", 2 "Active when Closed"}, [Alarm]
152 A1F1 "AUX1 Fault Sensing Delay": Sec, 0…180, [Alarm]
153 A1F2 "Comp/Evap Status at AUX1": 0…4, S2, [Alarm]
154 A1F3 "AUX1 Fault Auto/Manual": 0…1, {0 "Auto Reset", 1 "Manual Reset"}, [Alarm]
155 A1F4 "AUX1 Manual Retrials": 1…10, [Alarm]
156 A2F0 "AUX2 Fault Sensing Logic": 0…2, {0 "Disable", 1 "Active when Open", 2 "Active when Closed"}, [Alarm]
157 A2F1 "AUX2 Fault Sensing Delay": Sec, 0…180, [Alarm]
158 A2F2 "Comp/Evap Status at AUX2": 0…4, S2, [Alarm]
159 A2F3 "AUX2 Fault Auto/Manual": 0…1, {0 "Auto Reset", 1 "Manual Reset"}, [Alarm]
160 A2F4 "AUX2 Manual Retrials": 1…10, [Alarm]
161 SCF0 "SPPR sensing logic": 0…2, {0 "Disable", 1 "Active when Open", 2 "Active when Closed"}, [Alarm]
162 RCF0 "R-Phase sensing": 0…1, {0 "Disable", 1 "Enable"}, [Alarm]
163 YCF0 "Y-Phase sensing": 0…1, {0 "Disable", 1 "Enable"}, [Alarm]
164 BCF0 "B-Phase sensing": 0…1, {0 "Disable", 1 "Enable"}, [Alarm]
165 C-US "Underload Limit Comp": A, ×0.1, 0…19, max = C-OS − 1, [Alarm]
166 C-OS "Overload Limit Comp": A, ×0.1, 1…20, min = C-US + 1, [Alarm]
167 C-UD "C-UL Sensing Delay": Sec, 0…180, [Alarm]
168 C-OD "C-OL Sensing Delay": Sec, 0…180, [Alarm]
169 E1US "Underload Limit Evap-1": A, ×0.1, 0…19, max = E1OS − 1, [Alarm]
170 E1OS "Overload Limit Evap-1": A, ×0.1, 1…20, min = E1US + 1, [Alarm]
171 E1UD "E-UL Sensing Delay": Sec, 0…180, [Alarm]
172 E1OD "E-OL Sensing Delay": Sec, 0…180, [Alarm]
173 E2US "Underload Limit Evap-2": A, ×0.1, 0…19, max = E2OS − 1, [Alarm]
174 E2OS "Overload Limit Evap-2": A, ×0.1, 1…20, min = E2US + 1, [Alarm]
175 E2UD "E2UL Sensing Delay": Sec, 0…180, [Alarm]
176 E2OD "E2OL Sensing Delay": Sec, 0…180, [Alarm]
177 BUZ "Buzzer Enb/Dis": 0…3, {0 "Disable", 1 "Key Only", 2 "Fault Only", 3 "Key and Fault"}, [Alarm]
178 AL "Alarm Relay Enb/Dis": 0…1, {0 "Disable", 1 "Enable"}, [Alarm]
179 ADD "Alarm/Buzzer Delay Door": Sec, 0…600, [Alarm]
180 RMP5 "Room Probe Offset": °C, temp, −10…10, [Calibration]
181 AXP5 "Aux Probe Offset": °C, temp, −10…10, [Calibration]
182 E1L5 "Evap-1 Probe Offset": °C, temp, −10…10, [Calibration]
183 E2L5 "Evap-2 Probe Offset": °C, temp, −10…10, [Calibration]
184 R-C5 "R-PH Current Offset": A, ×0.1, −2…2, [Calibration]
185 Y-C5 "Y-PH Current Offset": A, ×0.1, −2…2, [Calibration]
186 B-C5 "B-PH Current Offset": A, ×0.1, −2…2, [Calibration]
187 E1C5 "Evap-1 Current Offset": A, ×0.1, −2…2, [Calibration]
188 E2C5 "Evap-2 Current Offset": A, ×0.1, −2…2, [Calibration]
189 ID1 "RS-485 Device ID (0 = Disabled)": 0…240, [Configuration]
190 BUD1 "Device Baud Rate": 1…4, {1 "9600", 2 "19200", 3 "38400", 4 "57600"}, [Configuration]
191 PRTY "Parity for BMS": 0…2, {0 "None", 1 "Even", 2 "Odd"}, [Configuration]
192 ID2 "Remote Display Device ID (0 = Disabled)": 0…240, [Configuration]
193 BUD2 "Remote Display Baud Rate": 1…4, {1 "9600", 2 "19200", 3 "38400", 4 "57600"}, [Configuration]
194 IOT "IoT Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}, [Configuration]
208 DDF "Display During Defrost": 0…1, {0 "Control Temperature", 1 "Defrost ON"}, [Configuration]
209 ND1 "Default Display 1 (Upper)": 0…3, S8, [Configuration]
210 ND2 "Default Display 2 (Lower)": 0…4, S9, [Configuration]
211 PO "Power Switch Enable/Disable": 0…2, {0 "Disable", 1 "Enable, Don't Save", 2 "Enable, Save Status"}, [Configuration]
212 PDIS "Display at Power OFF Mode": 0…2, {0 "Display OFF", 1 "Show OFF", 2 "Show Temperature"}, [Configuration]
215 CCRH "Clear Compressor Run Hours": 0…1, {0 "No", 1 "Yes"}, [Maintenance]
217 PA1 "Password for First Level": 0…9999, [Maintenance]
218 PA2 "Password for Second Level": 0…9999, [Maintenance]
219 LP "Parameter Lock": 0…1, {0 "Unlock", 1 "Lock"}, [Maintenance]
220 FS "Restore Factory Defaults": 0…1, {0 "No", 1 "Yes"}, [Maintenance]
230 YEAR "RTC Year": 20…99, [RTC]
231 MONT "RTC Month": 1…12, [RTC]
232 DATE "RTC Date": 1…31, [RTC]
233 DAY "RTC Day of Week": 1…7, [RTC]
234 HOUR "RTC Hour": Hours, 0…23, [RTC]
235 MIN "RTC Minute": Min, 0…59, [RTC]
236 SEC "RTC Second": Sec, 0…59, [RTC]
240 HCE "HACCP Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}, [HACCP]
241 REFT "HACCP Reference Temp Select": 0…1, {0 "HACCP Probe", 1 "Control Probe"}, [HACCP]
242 HCP2 "HACCP High Temp Alarm Set Point": °C, temp, −50…50, [HACCP]
243 HCP3 "HACCP Low Temp Alarm Set Point": °C, temp, −50…50, [HACCP]
244 HCP5 "HACCP Probe Offset": °C, temp, −10…10, [HACCP]
245 HINT "HACCP Logging Interval": Min, 1…250, [HACCP]
246 HTD "HACCP HT/LT Alarm Sensing Delay": Min, 1…250, [HACCP]
247 HDNL "HACCP Data Log Download": −2…1, {-2 "Clear", 0 "No", 1 "Yes"}, [HACCP]
248 HDNA "HACCP Alarm Log Download": −2…1, {-2 "Clear", 0 "No", 1 "Yes"}, [HACCP]
)lines";

// The linked limits keep four temperatures in strict order, LS < QFS < SP < HS, at least one
// degree apart. With LS −30, QFS −25, SP −18 and HS 5, SP may move from −24 to 4, QFS from −29 to
// −19, LS up to −26 and HS down to −17. Moving the whole group therefore needs an order of writes:
// going up, start with HS, and going down, start with LS. P3 stays below P2 and ULS below OLS in
// the same way, and L8 takes its ceiling from L7. Changing one side of a pair alone breaks the
// order.
constexpr char16_t rcx1800t[] = uR"lines(
1 vEr "Software Revision": 0…65535, read-only
30 SP "Set point for Control Probe": °C, temp, −50…49, min = QFS + 1, max = HS − 1, [Process]
31 P2 "High Temperature Alarm Set Point for Control Probe": °C, temp, −49…50, min = P3 + 1, [Process]
32 P2d "High Temperature Differential": °C, temp, 1…10, [Process]
33 P3 "Low Temperature Alarm Set Point for Control Probe": °C, temp, −50…49, max = P2 − 1, [Process]
34 P3d "Low Temperature Differential": °C, temp, 1…10, [Process]
35 HS "Maximum Set Point Limit for Control Probe": °C, temp, −50…50, min = SP + 1, [Process]
36 LS "Minimum Set Point Limit for Control Probe": °C, temp, −50…49, max = QFS − 1, [Process]
37 P4 "Differential for Control Probe": °C, temp, 1…20, [Process]
38 P5 "Probe Calibration for Control Probe": °C, temp, −10…10, [Other]
39 P6 "Time Delay (Compressor Relay restart after cut-off)": Min, 0…99, [Process]
40 Ot "Minimum ON Time For Compressor": Min, 0…20, [Process]
41 E1 "Relay status on Control Probe Failure": 0…2, {0 "OFF", 1 "Continuous ON", 2 "Cyclic"}, [Process]
42 Cn "Compressor OFF Time for Control Probe Fault": Min, 1…99, [Process]
43 Cy "Compressor ON Time for Control Probe Fault": Min, 1…99, [Process]
44 E2 "To set type of defrost": 0…1, {0 "Electric Defrost", 1 "Hot Gas Defrost"}, [Defrost]
45 RDF "Real-Time Defrost Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}, [Defrost]
46 RDFT "Real time Defrost Start Time": Hrs, 0…23, [Defrost]
47 E3 "To set drip time for defrost water to drain out": Min, 0…99, [Defrost]
48 E4 "To set post drip time": Min, 0…99, [Defrost]
49 E5 "Defrost duration during coil Probe Fail": Min, 1…10, [Defrost]
50 E6 "Computation Method for Defrost Duration": 0…1, {0 "Real Time", 1 "Comp Run Hr"}
51 P7 "Defrost duration": Min, 0…99, [Defrost]
52 P8 "Defrost frequency": Hrs, 1…31, [Defrost]
53 P9 "Power ON defrost delay": Min, 0…99, [Defrost]
54 HF "Heater check Function": 0…4, S10
55 HFD "Heater Differential": °C, temp, 5…10
56 ERG "Energy Saving Enable/Disable": 0…1, {0 "Disable", 1 "Enable"}, [Energy saving]
57 EDIF "Energy Saving Differential": °C, temp, 1…20, [Energy saving]
58 ERST "Energy Saving Start Time": Hrs, 0…23, [Energy saving]
59 ERSP "Energy Saving Stop Time": Hrs, 0…23, [Energy saving]
60 L0 "Evap(Coil) Probe Enable/ Disable": 0…4, S11
61 L1 "Evap. fan stop temp Coil": °C, temp, −50…50, [Defrost]
62 L2 "To set time delay between Evap. fan relay restart time": Min, 0…20, [Defrost]
63 L3 "Evap. Fan operation when compressor is off": 0…1, {0 "OFF", 1 "ON"}, [Defrost]
64 L4 "Evap. Fan differential (Hysteresis)": °C, temp, 1…20, [Defrost]
65 L5 "To set probe 2 offset calibration (Evap. fan coil probe)": °C, temp, −10…10, [Other]
66 L6 "Evap. fan status during defrost": 0…1, {0 "OFF", 1 "ON"}, [Defrost]
67 L7 "To set defrost stop temperature (Evap Coil probe)": °C, temp, −50…50, [Defrost]
68 L8 "Defrost Start temperature": °C, temp, −50…49, max = L7 − 1, [Defrost]
69 L9 "Defrost Start temperature Delay": Min, 0…60, [Defrost]
70 d1 "Condenser start delay": Sec, 0…30
71 d2 "Condenser Relay status at defrost": 0…1, {0 "OFF", 1 "ON"}
72 QFS "Quick freeze Set point": °C, temp, −49…50, min = LS + 1, max = SP − 1
73 QFD "Quick freeze duration": Hrs, 0…12
74 do0 "Activate or deactivate door open digital input": 0…2, {0 "Disable", 1 "Active when Open", 2 "Active when Closed"}, [Digital Input]
75 do1 "Door Open fault Sensing delay": Sec, 0…99, [Digital Input]
76 do2 "Compressor / Fan Status on Door Open Fault": 0…4, S2, [Digital Input]
77 do3 "Delay time for Temperature updating door open digital input fault": Sec, 0…180, [Display]
78 AF0 "Activate or Deactivate AUX Digital Input Fault": 0…2, {0 "Disable", 1 "Active when Open", 2 "Active when Closed"}, [Digital Input]
79 AF1 "AUX fault digital input sensing delay": Sec, 0…99, [Digital Input]
80 AF2 "Compressor / Fan status on AUX fault Digital Input": 0…4, S2, [Digital Input]
81 AF3 "Set Reset mode for Compressor output, on Auxiliary fault digital input": 0…1, {0 "Auto Reset", 1 "Manual Reset"}, [Digital Input]
82 AF4 "No of retrials of compressor when Manual reset is selected": 1…10, [Digital Input]
83 CT_SEL "Compressor CT Selection": 0…4, S12
84 ULS "Underload Sensing": A, ×0.1, 0…19, max = OLS − 1
85 OLS "Overload Sensing": A, ×0.1, 1…20, min = ULS + 1
86 ULD "Underload Sensing delay": Sec, 0…180
87 OLD "Overload Sensing delay": Sec, 0…180
88 ULR "No. of retrials of Underload": 1…5
89 OLR "No. of retrials of Overload": 1…5
90 Ccal "Current Offset Calibration": A, ×0.1, −2…2
91 ddF "Display during defrost": 0…2, {0 "Default", 1 "Defrost Label", 2 "Hold Temperature"}, [Display]
92 nd "Default(Normal) Display": 0…2, {0 "Room Temperature", 1 "Coil Temperature", 2 "Set Point"}, [Display]
93 dd "Display Delay (Hidden)": Sec, 0…36, [Process and Display]
94 ALS "Selection of Relay as Alarm Relay or Light Relay": 0…1, {0 "Alarm Relay", 1 "Light Relay"}
95 Ld "To set time delay to switch off the light": Min, 0…30
96 Lsd "Enable/Disable Light Relay on at Door": 0…2, {0 "Disable", 1 "Enable", 2 "Enable with Ld Delay"}
97 AL "Alarm - To activate Alarm Relay": 0…3, S13, [Alarm]
98 BUZ "Buzzer Enable / Disable": 0…3, S14
99 B-Keys "Buzzer For Keys Enable / Disable": 0…1, {0 "Disable", 1 "Enable"}, [Buzzer]
100 Ad "Power On Time Delay For Alarm/Buzzer": Min, 0…99, [Alarm]
101 Add "Door Open Alarm Delay": Sec, 0…600
102 Scroll_Time_F "Scroll Time For Faults": Sec, 0…5, [LCD Display]
103 Scroll_Time_S "Scroll Time For Screen(Hidden)": Sec, 0…10
104 rS "To set controller Resolution": 0…1, {0 "0.1 Deg C", 1 "1 Deg C"}, [Display]
105 Id "Modbus Device ID (0 = Disabled)": 0…250
106 Bd "Baud Rate": 1…4, {1 "9600", 2 "19200", 3 "38400", 4 "57600"}
107 Par "Modbus Parity": 0…2, {0 "None", 1 "Even", 2 "Odd"}
108 PA "To Change Password": 0…9999, [Other]
109 LP "Keypad Lock": 0…1, {0 "Unlock", 1 "Lock"}
110 FS "Restore factory defaults": 0…1, {0 "No", 1 "Yes"}
111 CS1 "Clear EVAP Run Hours": 0…1, {0 "No", 1 "Yes"}
112 CS2 "Clear Condenser Run Hours": 0…1, {0 "No", 1 "Yes"}
113 CS3 "Clear Compressor Run Hours": 0…1, {0 "No", 1 "Yes"}
114 CS4 "Clear Fault Log": 0…1, {0 "No", 1 "Yes"}
115 CS26 "Software Version": 0…65535, read-only
150 YEAR "Set RTC Year": 20…99
151 MONTH "Set RTC Month": 1…12
152 DATE "Set RTC Date": 1…31
153 DAY "Set RTC Day": 1…7
154 HOUR "Set RTC Hour": Hrs, 0…23
155 MINUTE "Set RTC Minute": Min, 0…59
156 SECOND "Set RTC Seconds": Sec, 0…59
)lines";

// Gives the three list functions one shared set of parsed options. Wrapping it in a function
// delays the parse until the first list is asked for, so a list can be requested even while other
// static objects are still being initialised; a namespace-level object would depend on the order
// in which source files are initialised. The anonymous namespace keeps both the function and the
// labels S1 to S14 private to these lists, so another table may use the same labels with other
// meanings.
const OptionSets &sets() {
    // The language runs this initialiser once, even when several threads make the first call
    // together: the others wait until it is done. If the parse were to throw, the object would
    // count as not initialised and the next call would try again. Being const, the result is only
    // read afterwards, so the list functions need no lock of their own around it.
    static const OptionSets parsed = parseOptionSets(optionSets);
    // Returns a reference to the static object, so no copy is made per list. It stays valid until
    // static objects are destroyed at program exit.
    return parsed;
}

} // namespace

// Parses the table on every call and hands the caller a list of its own, so changing one result
// leaves later calls unaffected; a caller that needs the list often should keep it. Addresses run
// from 30 to 77 after the revision at 1, with 56 and 68 left out, so an address cannot be worked
// out from a position in the list. This table has no "min =" or "max =" rules and no bracketed
// groups: limits are plain numbers, and SP is not tied to LS or HS here. Of the shared sets it
// uses S1, S2 and S3.
QList<ParamDef> keldra4410Params() { return parseParamLines(keldra4410, sets()); }
// Every entry but the revision carries a group in brackets. Quoted text may hold characters that
// otherwise separate fields, such as the comma in "Enable, Don't Save" or the equals sign in "(0 =
// Disabled)", so a line cannot simply be split at commas. DNLD, DNLA, HDNL and HDNA run −2…1 but
// label only −2, 0 and 1, so −1 lies within the range without a label; there the option value is
// written with an ASCII hyphen and the limit with −. Durations use the unit "Hrs" and times of day
// "Hours". P4 is the one entry with a fractional limit, 0.1.
QList<ParamDef> rcx3050Params() { return parseParamLines(rcx3050, sets()); }
// Linked limits here can point forward: SP, near the top at 30, names QFS, which comes only at 72,
// so such a code cannot be looked up among the lines already read. The group in brackets is
// optional, and HF, QFS and OLS have none. Two entries are read-only, vEr at 1 and CS26 at 115.
// The same address means different things in the three lists: 75 is PA in the first, SP in the
// second and do1 here, so a definition is only valid together with its own controller.
QList<ParamDef> rcx1800tParams() { return parseParamLines(rcx1800t, sets()); }

} // namespace keldra::builtin
