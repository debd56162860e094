G01X10.5Y-3;comment X99
G1 (a ; comment) X20 F300
G00 X0Y0Z0A0
(unclosed
;
  G1   X5
