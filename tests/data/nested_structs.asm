; Outer_0
00000000 
              m           : 
                      in          : 
                              a           : 11
                              b           : 2233

                      p           : 0000000D      ;Outer_1
                      averyLongFieldName: 44
                      missing     : 

                      me          : 


              tail        : 0A0B0C
              txt         : ok
;  00000003,  
; Outer_1
0000000D 
              m           : 
                      in          : 
                              a           : 55
                              b           : 6677

                      p           : 00000003
                      averyLongFieldName: 88
                      missing     : 

                      me          : 


              tail        : 0D0E0F
              txt         : z
