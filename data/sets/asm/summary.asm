; 64GB fix #1: the size in MB of the POST summary screen, from the
; drive-type table path (DS:BX = table entry, after "add bx,ax") and,
; 16 bytes in, the path of the detected drive (SS:BP+DI = its record).
; MB = heads * sectors * cylinders / 1953 (= 4x / 7812, the same value),
; at most 65535 instead of a divide fault.
bits 16
        push word 0xF000
        pop ds
        mov al, [bx+2]                  ; heads
        mul byte [bx+0xE]               ; * sectors
        mul word [bx]                   ; * cylinders: DX:AX
        jmp short total
        nop
        nop
        mov al, [bp+di+2]               ; the jump from before lands here
        mul byte [bp+di+7]
        mul word [bp+di]
total:  pop bx
        pop ds
        mov cx, 1953
        cmp dx, cx
        jb divide
        mov ax, 0xFFFF
        db 0xA9                         ; test ax,imm16: steps over the div
divide: div cx
        mov [bp+0x9C], ax
        nop
