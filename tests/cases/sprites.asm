* Sprites over a checkerboard in Graphics 1; R1VAL picks size and magnification. Entry 0 is
* drawn last and covers entry 1; entry 2 has the early clock; entry 3 starts at line 0
* (Y = >FF); entry 4 runs off the right edge; entry 5 has colour 0; entry 6 sits at line 192;
* entry 7 ends the table, so entry 8 is never drawn.
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,REGS
       BL   @VREGS
       LI   R0,>0400       names: all character 0
       CLR  R1
       LI   R2,768
       BL   @VFILL
       LI   R0,>0000       character 0: a checkerboard
       LI   R1,CHECK
       LI   R2,8
       BL   @VMBW
       LI   R0,>0380       colour group 0: grey on backdrop
       LI   R1,>E000
       LI   R2,1
       BL   @VFILL
       LI   R0,>1800       sprite patterns 0-7
       LI   R1,SPAT
       LI   R2,64
       BL   @VMBW
       LI   R0,>1000       sprite attributes
       LI   R1,SATT
       LI   R2,36
       BL   @VMBW
HALT   JMP  HALT
REGS   DATA >0000,>0100+R1VAL,>0201,>030E,>0400,>0520,>0603,>0704,>FFFF
CHECK  BYTE >AA,>55,>AA,>55,>AA,>55,>AA,>55
* Patterns 0-3 (one 16 x 16 sprite: quarters top-left, bottom-left, top-right, bottom-right)
SPAT   BYTE >FF,>81,>81,>81,>81,>81,>81,>FF
       BYTE >F0,>F0,>F0,>F0,>00,>00,>00,>00
       BYTE >18,>3C,>7E,>FF,>FF,>7E,>3C,>18
       BYTE >01,>02,>04,>08,>10,>20,>40,>80
* Patterns 4-7 (pattern numbers 4 to 7 all name this one with 16 x 16 sprites)
       BYTE >FF,>FF,>C0,>C0,>C0,>C0,>C0,>C0
       BYTE >C0,>C0,>C0,>C0,>C0,>C0,>FF,>FF
       BYTE >FF,>FF,>03,>03,>03,>03,>03,>03
       BYTE >03,>03,>03,>03,>03,>03,>FF,>FF
*             Y   X   pattern colour
SATT   BYTE >1F,>20,>00,>08
       BYTE >23,>24,>07,>02
       BYTE >40,>30,>02,>8F
       BYTE >FF,>80,>04,>0A
       BYTE >60,>F8,>03,>0D
       BYTE >70,>70,>00,>00
       BYTE >BF,>10,>00,>0F
       BYTE >D0,>00,>00,>0F
       BYTE >80,>80,>00,>0F
