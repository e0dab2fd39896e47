; INT 13h extended read, write, verify and seek (42h-44h, 47h), the path
; that gives the drive a cylinder, head and sector: the board's own code,
; from its divide on, with the cylinder bounded.
;
; The board divides the packet's LBA (EDX:EAX) by heads x sectors (ECX)
; and pushes the quotient, the cylinder, as 16 bits: from 65,536 cylinders
; on (33.8 GB at 16 heads of 63 sectors) it reads and writes 65,536
; cylinders lower, over the user's data. Here such a cylinder is refused
; as a malformed packet is: the jump goes where the board's own packet
; check goes (status 01h, carry set), with the stack as that check has it
; (the sectors per track popped, nothing pushed). korvane-fix points the
; jump there; `refusal` is only a stand-in for it.
;
; Below that the bytes do what the board's own did, in fewer of them: the
; remainder is below heads x sectors, so its divide by the sectors per
; track fits 8 bits (head in AL, sector - 1 in AH); the drive/head byte is
; A0h, the drive's bit 0 as bit 4, the head's low four bits; DH is 0, as
; the board leaves it (DX held BX's 8). Then the board's own code goes on:
; [SP] the cylinder, [SP+2] command and drive/head, DL the sector.
;
; Entry as the board has it: EDX:EAX the LBA, ECX heads x sectors, BX 8,
; [SP] CL the sectors per track, [BP-4] the command, [BP-1] the drive.
bits 16
cpu 386
refusal equ $$                          ; stand-in: the board's refusal

        div ecx                         ; EAX the cylinder, DX head x sectors + sector - 1
        pop cx                          ; CL sectors per track
        cmp eax, 0xFFFF
        ja near refusal                 ; 65,536 cylinders or more
        xchg ax, bx                     ; BX the cylinder
        xchg ax, dx                     ; AX the remainder, DX 8
        div cl                          ; AL the head, AH the sector - 1
        mov dl, ah
        mov ch, [bp-4]                  ; the command
        and al, 0x0F
        or al, 0xA0
        test byte [bp-1], 1             ; the second drive of its channel
        jz first_drive
        or al, 0x10
first_drive:
        mov cl, al
        push cx
        push bx
        inc dx                          ; the sector, counted from 1
