; 32GB fix, forms A and B: written 16 bytes before the 17 common bytes and
; over them, up to the instruction that stores the cylinder count
; (mov [si+2],ax), where the skips land.
; In:  AX = cylinders from IDENTIFY word 1, DH = heads, DL = sectors,
;      ES:DI = IDENTIFY data.
; Out: AX = LBA sectors / (heads * sectors), at most 65535; DX kept.
bits 16
        cmp dword [es:di+0x78], byte 0  ; no LBA count: keep word 1
        jz skip
        push dx
        xchg ax, dx                     ; AH = heads, AL = sectors
        mul ah
        xchg ax, cx                     ; CX = heads * sectors
        mov ax, [es:di+0x78]
        mov dx, [es:di+0x7a]            ; DX:AX = LBA sectors
        cmp dx, cx
        jb divide                       ; the quotient fits in 16 bits
        mov ax, 0xFFFF                  ; else the largest count, as a 33.8 GB disk
        db 0xA9                         ; test ax,imm16: steps over the div
divide: div cx
        pop dx
        nop
        nop
skip:
