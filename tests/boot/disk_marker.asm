; A boot sector that proves the BIOS can read the disk above 33.8 GB.
;
; It asks for the INT 13h extensions and reads one sector far above the
; line (LBA 70,000,000) with function 42h, then writes what it found to
; port 0x80, the channel the emulator records even when it shows no video,
; and on the screen. The marker lives only in that sector, never here, so
; seeing it proves the read. Every run ends in a cli/hlt loop.
;
; Port 0x80 gets, after the BIOS's own POST codes, then DONE:
;   "BOOT:" "NOEXT"                                    no extensions
;   "BOOT:" "EXT" ver bits <8 bytes size> "RDERR" status  function 42h failed
;   "BOOT:" "EXT" ver bits <8 bytes size> <8 marker bytes> "END"
; size: the sector count function 48h reports (zero if it fails), to tell a
; BIOS that caps the disk from one that reads the wrong sector. The screen
; gets the same text, with the size as 16 hex digits in brackets after
; "EXT" (an emulator whose POST log drops repeated bytes can read it there).
;
; Build: nasm -f bin -D MARKER_LBA=70000000 -o disk_marker.bin disk_marker.asm

%ifndef MARKER_LBA
%define MARKER_LBA 70000000
%endif
MARKER_BYTES equ 8
BUFFER       equ 0x7E00
POST_PORT    equ 0x80
DONE         equ 0xEE                   ; no image here writes it as a POST code

bits 16
org 0x7C00

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld
        mov si, tag_boot
        call emit_text

        mov ah, 0x41
        mov bx, 0x55AA
        mov dl, 0x80
        int 0x13
        jc no_extensions
        cmp bx, 0xAA55
        jne no_extensions
        test cl, 1                      ; bit 0: functions 42h-44h, 47h, 48h
        jz no_extensions
        push cx
        push ax
        mov si, tag_ext
        call emit_text
        pop ax
        mov al, ah                      ; extensions version
        out POST_PORT, al
        pop cx
        mov al, cl                      ; supported function groups
        out POST_PORT, al

        mov word [BUFFER], 0x1A         ; size of the result buffer
        mov si, BUFFER
        mov ah, 0x48
        mov dl, 0x80
        int 0x13
        jnc .size
        mov di, BUFFER + 0x10
        xor ax, ax
        mov cx, 4
        rep stosw
.size:
        mov si, BUFFER + 0x10           ; total sectors, a qword
        mov cx, 8
.size_byte:
        lodsb
        out POST_PORT, al
        loop .size_byte
        mov al, '['
        call show
        mov si, BUFFER + 0x17           ; most significant byte first
        mov cx, 8
.size_hex:
        std
        lodsb
        cld
        call show_hex
        loop .size_hex
        mov al, ']'
        call show

        mov si, packet
        mov ah, 0x42
        mov dl, 0x80
        int 0x13
        jc read_error

        mov si, BUFFER
        mov cx, MARKER_BYTES
.marker:
        lodsb
        call emit
        loop .marker
        mov si, tag_end
        call emit_text
        jmp halt

no_extensions:
        mov si, tag_no_ext
        call emit_text
        jmp halt

read_error:
        push ax
        mov si, tag_read_error
        call emit_text
        pop ax
        mov al, ah                      ; INT 13h status
        out POST_PORT, al

halt:
        mov al, DONE
        out POST_PORT, al
        cli
.forever:
        hlt
        jmp .forever

; Zero-terminated text at SI, to port 0x80 and the screen.
emit_text:
        lodsb
        test al, al
        jz .done
        call emit
        jmp emit_text
.done:
        ret

; AL as two hex digits, on the screen only.
show_hex:
        push ax
        shr al, 4
        call .digit
        pop ax
        and al, 0x0F
.digit:
        add al, '0'
        cmp al, '9'
        jbe show
        add al, 'A' - '9' - 1
        jmp show

; AL to port 0x80 and the screen (teletype).
emit:
        out POST_PORT, al
; AL to the screen only.
show:
        push ax
        push bx
        push si
        push cx
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        pop cx
        pop si
        pop bx
        pop ax
        ret

tag_boot:       db "BOOT:", 0
tag_ext:        db "EXT", 0
tag_no_ext:     db "NOEXT", 0
tag_read_error: db "RDERR", 0
tag_end:        db "END", 0

align 4
packet:                                 ; disk address packet for function 42h
        db 16, 0
        dw 1                            ; sectors
        dw BUFFER, 0                    ; offset, segment
        dq MARKER_LBA

        times 510 - ($ - $$) db 0
        dw 0xAA55
