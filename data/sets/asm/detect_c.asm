; 32GB row, form C (the vendor's repair that sets 255 sectors from
; 33.8 GB on): written from the LBA zero check on, 16 bytes before
; "mov dl,0xff". Its first 18 bytes are the vendor's own code unchanged;
; the division after them saturates at 65535 cylinders (136.9 GB).
bits 16
        cmp dword [es:di+0x78], byte 0
        jz skip
        cmp word [es:di+0x7a], 0x3F0    ; from 33.8 GB on: 255 sectors
        jb keep
        mov dl, 0xFF
keep:   push dx
        xchg ax, dx
        mul ah
        xchg ax, cx                     ; CX = heads * sectors
        mov ax, [es:di+0x78]
        mov dx, [es:di+0x7a]
        cmp dx, cx
        jb divide
        mov ax, 0xFFFF
        db 0xA9
divide: div cx
        pop dx
skip:
