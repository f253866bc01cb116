@ Продажи по кварталам: a bar chart for the picture print server, in CP866 as the system's files are.
@ Print it with vek, vekband and vekspool (docs/PRINTING.md). The picture is 10000 by 10000
@ units, y grows downwards; a line starting with @ is a comment.
C0,S-1,
@ the frame and the axes
R300,300,9700,9700,0,
M1500,8500,L9200,8500,
M1500,8500,L1500,1800,
@ a dashed grid line at every 25
S3855,
M1500,6750,L9200,6750,
M1500,5000,L9200,5000,
M1500,3250,L9200,3250,
S-1,
@ four bars, 70 units to 1, each with its own fill
B15,Q1,R2000,6050,+1300,+2450,1,
B15,Q2,R3800,5140,+1300,+3360,1,
B15,Q3,R5600,3600,+1300,+4900,1,
B15,Q4,R7400,4720,+1300,+3780,1,
@ the values over the bars and the quarters under them, white on black boxes
B0,
T2650,5650,0,0,2,35,
T4450,4740,0,0,2,48,
T6250,3200,0,0,2,70,
T8050,4320,0,0,2,54,
T2650,8800,0,0,5,I кв.,
T4450,8800,0,0,6,II кв.,
T6250,8800,0,0,7,III кв.,
T8050,8800,0,0,6,IV кв.,
@ the scale on the left
T1300,8300,0,-1,1,0,
T1300,6550,0,-1,2,25,
T1300,4800,0,-1,2,50,
T1300,3050,0,-1,2,75,
@ the title, and a small pie of the first quarter's share in the corner
T5000,800,0,0,20,Продажи по кварталам,
B15,Q0,I8600,1300,500,500,0,61,1,
A8600,1300,500,500,0,360,
