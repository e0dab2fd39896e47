; 64GB fix #2: the size in MB that Setup computes for a drive record
; (SS:BP+94h cylinders, +96h heads, +9Bh sectors, result at +9Ch).
bits 16
        push cx
        mov al, [bp+0x96]               ; heads
        mul byte [bp+0x9B]              ; * sectors
        mul word [bp+0x94]              ; * cylinders: DX:AX
        mov cx, 1953                    ; 7812 / 4
        cmp dx, cx
        jb divide
        mov ax, 0xFFFF
        db 0xA9
divide: div cx
        mov [bp+0x9C], ax
        pop cx
        nop
        pop si                          ; the early exits jump here
        ret
