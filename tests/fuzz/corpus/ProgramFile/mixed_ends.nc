%


G1 X1G1 Y2
;end