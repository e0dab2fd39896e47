; 32GB fix, forms A and B: written 16 bytes before the 17 common bytes and
; over them, up to the instruction that stores the cylinder count
; (mov [si+2],ax), where the skips land. All 34 bytes are used.
; In:  AX = cylinders from IDENTIFY word 1, DH = heads, DL = sectors,
;      ES:DI = IDENTIFY data.
; Out: AX = LBA sectors / (heads * sectors), at most 65535; DX = heads:sectors,
;      sectors 255 from 42.9 GB on (word 61 >= 500h), as the vendors' own
;      repair does, so INT 13h reaches 136.9 GB; CX = heads * sectors.
;      Not from 33.8 GB on: with 255 sectors and 16,4xx-17,0xx cylinders
;      (33.8-35.7 GB) some of these BIOSes build an untranslated drive table
;      and hang in INT 13h 42h; between 33.8 and 42.9 GB the count stays
;      65535 x 16 x 63, as before.
;      The high word of ECX is left holding word 61: the code after it sets
;      ECX before using it.
bits 16
        mov ecx, [es:di+0x78]           ; LBA sectors (words 60-61)
        jecxz skip                      ; none: keep word 1
        xchg ax, dx                     ; AH = heads, AL = sectors
        mov dx, [es:di+0x7a]            ; DX = word 61
        cmp dh, 5                       ; below 5000000h sectors (42.9 GB):
        jb keep                         ;   the drive's own sectors, as before
        mov al, 0xFF                    ; else 255 sectors per track
keep:   push ax                         ; heads:sectors for the code after
        mul ah
        xchg ax, cx                     ; CX = heads * sectors, AX = word 60
        cmp dx, cx
        jb divide                       ; the quotient fits in 16 bits
        mov dx, cx                      ; else divide (CX-1):AX, whose quotient
        dec dx                          ;   is at most 65535
divide: div cx
        pop dx
skip:
