; INT 13h extended read, write, verify and seek (42h-44h, 47h), the path
; that gives the drive an LBA: the board's own code, from its read of the
; packet's LBA on, with the LBA bounded.
;
; The board writes LBA bits 0-27 into the drive's registers and drops the
; rest: from 2^28 sectors on (137.4 GB) it reads and writes 2^28 sectors
; lower, over the user's data. Here such an LBA is refused as a malformed
; packet is: the jump goes where the board's own packet check goes
; (status 01h, carry set), with the stack as that check has it. korvane-fix
; points the jump there; `refusal` is only a stand-in for it.
;
; Below that the bytes do what the board's own did: [SP+2] the command and
; the drive/head byte (E0h: LBA; the drive's bit 0 as bit 4; LBA bits
; 24-27), [SP] LBA bits 8-23, EAX the LBA shifted right by 8, EDX the LBA.
; The packet's high dword is not read here, as the board never read it.
;
; Entry as the board has it: EAX LBA bits 0-31, [BP-4] the command,
; [BP-1] the drive.
bits 16
cpu 386
refusal equ $$                          ; stand-in: the board's refusal

        mov edx, eax
        shr eax, 24                     ; AL LBA bits 24-31
        cmp al, 0x10
        jae near refusal                ; 2^28 or more
        or al, 0xE0
        test byte [bp-1], 1             ; the second drive of its channel
        jz first_drive
        or al, 0x10
first_drive:
        mov ah, [bp-4]                  ; the command
        push ax
        mov eax, edx
        shr eax, 8                      ; AX LBA bits 8-23
        push ax
        nop                             ; the board's bytes were one longer
