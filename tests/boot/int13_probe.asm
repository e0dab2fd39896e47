; A boot sector that proves, sector for sector, what a BIOS's INT 13h reads
; and writes.
;
; It asks for the extensions (41h) and the disk's size (48h), then runs a
; table of operations held in this sector, which the harness fills in
; without assembling again (int13_probe.py): every read first, then every
; write, each one sector through 42h or 43h, and a reset (00h) after any
; that fails. A read target holds a marker naming its own LBA, so what a
; read returns says which sector the BIOS reached; a write carries a
; marker naming its target, so the harness finds where it landed by
; scanning the whole disk afterwards.
;
; What it got goes into a status record, written with function 03h to
; CHS 0/0/2 (LBA 1): every BIOS has 03h, and LBA 0, the boot sector, is
; the one sector a virus warning guards. The record is written after 48h
; and after every operation, so a BIOS that hangs in one still leaves what
; came before, and the first operation without a result is where it hung.
; Port 0x80 gets PROGRESS + the entry's index before each operation (a
; hang shows as that code) and DONE at the end. The screen gets one line:
; "KRVPROBE ", NOEXT when there are no extensions (nothing is asked then),
; the carry of each operation as a digit (1: failed), a space and the
; carry of the last write of the record (1: it is not on the disk). Every
; run ends in a cli/hlt loop.
;
; The table, TABLE_ENTRIES entries of ENTRY_SIZE bytes at TABLE_OFFSET:
;   +0 kind: OP_READ or OP_WRITE, plus OP_RELATIVE for an offset from the
;      size 48h reports (not run when 48h failed); 0: empty
;   +1 dword: the LBA, or the signed offset from the size. A dword is
;      enough: no LBA of 2^32 or more is asked for (run_one says why)
;
; The status record (one sector, little-endian):
;   ST_MAGIC     8 bytes STATUS_MAGIC: the record was written
;   ST_EXT_CF    41h: carry (0/1), then AH (version), BX (AA55h), CX (groups)
;   ST_SIZE_CF   48h: carry, then AH (both 0 when 48h was not asked: the
;                extensions were not there, by the test at has_extensions)
;   ST_FAILED_SAVES  how many earlier writes of this record failed
;   ST_FINISHED  1 once every operation has been run
;   ST_PARAMS    48h's buffer as the BIOS filled it (we ask PARAMS_ASKED
;                bytes; room up to ST_RESULTS for one that fills more);
;                the sector count is the qword at ST_PARAMS + PARAMS_SIZE
;   ST_RESULTS   TABLE_ENTRIES results of RESULT_SIZE bytes, in table order:
;     R_STATE RUN, ABOVE_32_BITS (not asked) or 0 (not run, or not yet)
;     R_CF carry;  R_AH status;  R_LBA the qword LBA asked for
;     R_DATA the first DATA_BYTES a read got; UNREAD_BYTES of UNREAD in
;            front if the BIOS moved none (a write's: left over)
; A write's data: WRITE_MARKER, the target LBA as a qword, zeros.
;
; The partition table holds one active entry from PARTITION_START: some of
; these BIOSes boot no disk without one. Its sector count is 0 here; the
; harness sets it to the disk's.
;
; Build: nasm -f bin -o int13_probe.bin int13_probe.asm

%define STATUS_MAGIC 'KRVPROBE'
%define WRITE_MARKER 'KRVWRITE'

TABLE_OFFSET    equ 0x178
TABLE_ENTRIES   equ 14
ENTRY_SIZE      equ 5
OP_READ         equ 1
OP_WRITE        equ 2
OP_MASK         equ 3
OP_RELATIVE     equ 0x80

STATUS_SECTOR   equ 2               ; CHS sector number: cylinder 0, head 0, LBA 1
ST_MAGIC        equ 0x00
ST_EXT_CF       equ 0x08
ST_EXT_AH       equ 0x09
ST_EXT_BX       equ 0x0A
ST_EXT_CX       equ 0x0C
ST_SIZE_CF      equ 0x0E
ST_SIZE_AH      equ 0x0F
ST_FAILED_SAVES equ 0x10
ST_FINISHED     equ 0x11
ST_PARAMS       equ 0x20
PARAMS_ASKED    equ 0x1A
PARAMS_SIZE     equ 0x10            ; the sector count's place in 48h's buffer
ST_RESULTS      equ 0x70
RESULT_SIZE     equ 28
R_STATE         equ 0
R_CF            equ 1
R_AH            equ 2
R_LBA           equ 4
R_DATA          equ 12
DATA_BYTES      equ 16
RUN             equ 1
ABOVE_32_BITS   equ 2
UNREAD          equ 0xFF
UNREAD_BYTES    equ 4
PARTITION_START equ 63
PARTITION_ENTRY equ 0x1BE

PROGRESS        equ 0xE0
DONE            equ 0xEE            ; no image here writes it as a POST code
POST_PORT       equ 0x80
DRIVE           equ 0x80

; Memory, addressed from BP = STATUS.
PACKET          equ 0x7FF0          ; disk address packet for 42h/43h
STATUS          equ 0x8000          ; the record, built here, then written
READ_BUFFER     equ 0x8200
WRITE_BUFFER    equ 0x8400
SCRATCH_END     equ 0x8600

%if ST_RESULTS + TABLE_ENTRIES * RESULT_SIZE > 512
%error the results do not fit the status sector
%endif
%if PROGRESS + TABLE_ENTRIES > DONE
%error progress codes would reach DONE
%endif
%if (READ_BUFFER ^ WRITE_BUFFER) & 0xFF
%error run_one sets the read buffer by its high byte
%endif
%if R_AH != R_CF + 1
%error run_one stores the carry and AH as one word
%endif
%if UNREAD != 0xFF || UNREAD_BYTES != 4
%error run_one marks the read buffer with a dword of ones
%endif

bits 16
cpu 386                             ; every board here is a 486 or later
org 0x7C00

start:
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax                      ; no interrupt comes between these two
        mov sp, 0x7C00
        sti
        cld
        mov bp, STATUS
        mov di, PACKET                  ; zeros: no result is left from memory
        mov cx, (SCRATCH_END - PACKET) / 2
        rep stosw
        mov si, write_marker            ; status_magic follows it
        mov di, WRITE_BUFFER
        movsd
        movsd
        mov di, bp
        movsd
        movsd
        mov si, status_magic
        call show_text

        mov ah, 0x41
        mov bx, 0x55AA
        call bios_disk
        setc [bp + ST_EXT_CF]
        mov [bp + ST_EXT_AH], ah
        mov [bp + ST_EXT_BX], bx
        mov [bp + ST_EXT_CX], cx
has_extensions:
        jc no_extensions
        cmp bx, 0xAA55
        jne no_extensions
        test cl, 1                      ; bit 0: functions 42h-44h, 47h, 48h
        jz no_extensions

        lea si, [bp + ST_PARAMS]
        mov word [si], PARAMS_ASKED
        mov ah, 0x48
        call bios_disk
        setc [bp + ST_SIZE_CF]
        mov [bp + ST_SIZE_AH], ah
        call save_status

        mov bl, OP_READ                 ; every read, then every write
.pass:
        mov si, table
        lea di, [bp + ST_RESULTS]
        mov bh, PROGRESS
.entry:
        mov al, [si]
        and al, OP_MASK
        cmp al, bl
        jne .next
        mov eax, [si + 1]
        xor edx, edx
        test byte [si], OP_RELATIVE
        jz .absolute
        cmp byte [bp + ST_SIZE_CF], 0
        jne .next                       ; no size to count from
        cdq
        add eax, [bp + ST_PARAMS + PARAMS_SIZE]
        adc edx, [bp + ST_PARAMS + PARAMS_SIZE + 4]
.absolute:
        call run_one
.next:
        add si, ENTRY_SIZE
        add di, RESULT_SIZE
        inc bh
        cmp bh, PROGRESS + TABLE_ENTRIES
        jb .entry
        inc bl
        cmp bl, OP_WRITE
        jbe .pass
        jmp finish

no_extensions:
        mov si, tag_no_ext
        call show_text

finish:
        mov byte [bp + ST_FINISHED], 1
        mov al, ' '
        call show
        call save_status
        call show_carry
        mov al, DONE
        out POST_PORT, al
        cli
.forever:
        hlt
        jmp .forever

; One operation: BL its kind, EDX:EAX the LBA, DI its result, BH its
; progress code; then the record is saved. Keeps every register.
; An LBA of 2^32 or more is not asked for: a BIOS that divides it down to
; a cylinder with a 32-bit DIV faults there, and the divide-fault handler
; returns to the same DIV for good, which would end the probe.
run_one:
        mov [di + R_LBA], eax
        mov [di + R_LBA + 4], edx
        mov byte [di + R_STATE], ABOVE_32_BITS
        test edx, edx
        jnz save_status
        pusha
        mov [bp + PACKET - STATUS + 8], eax   ; the high dword stays 0
        mov [WRITE_BUFFER + 8], eax
        mov dword [bp + PACKET - STATUS], 0x00010010  ; 16 bytes, 1 sector: the
                                        ; BIOS writes back how many it moved
        mov cx, WRITE_BUFFER
        mov al, bh
        out POST_PORT, al
        mov byte [di + R_STATE], RUN
        mov ax, 0x4300                  ; AL 0: no verify
        cmp bl, OP_WRITE
        je .call
        mov ch, READ_BUFFER >> 8
        or dword [READ_BUFFER], byte -1 ; UNREAD_BYTES of UNREAD
        mov ah, 0x42
.call:
        mov [bp + PACKET - STATUS + 4], cx
        lea si, [bp + PACKET - STATUS]
        call bios_disk
        setc al
        mov [di + R_CF], ax             ; and AH into R_AH
        jnc .shown
        ; Some BIOSes keep the drive in its error state after a failed call,
        ; and fail every call after it: reset it, as DOS does before it tries
        ; again, so that one refusal does not hide the rest.
        mov ah, 0x00
        call bios_disk
        stc
.shown:
        call show_carry
        add di, R_DATA
        mov si, READ_BUFFER
        mov cx, DATA_BYTES
        rep movsb
        popa

; The record to LBA 1 with 03h; carry as 03h left it.
save_status:
        pusha
        mov ax, 0x0301
        mov bx, bp
        mov cx, STATUS_SECTOR
        call bios_disk
        jnc .saved
        inc byte [bp + ST_FAILED_SAVES] ; keeps the carry
.saved:
        popa
        ret

; INT 13h on our drive; BP and DI kept, whatever the BIOS does with them.
bios_disk:
        push bp
        push di
        mov dx, DRIVE                   ; head 0 for 03h
        int 0x13
        pop di
        pop bp
        ret

; Zero-terminated text at SI on the screen.
show_next:
        call show
show_text:
        lodsb
        test al, al
        jnz show_next
        ret

; The carry as a digit on the screen.
show_carry:
        mov al, '0'
        adc al, 0
; AL on the screen (teletype); keeps every register.
show:
        pusha
        mov ah, 0x0E
        xor bx, bx                      ; page 0
        int 0x10
        popa
        ret

write_marker:   db WRITE_MARKER
status_magic:   db STATUS_MAGIC, " ", 0
tag_no_ext:     db "NOEXT", 0

        times TABLE_OFFSET - ($ - $$) db 0
table:                                  ; filled in by the harness
        times TABLE_ENTRIES * ENTRY_SIZE db 0

partition:                              ; the one active entry
        db 0x80                         ; active
        db 1, 1, 0                      ; CHS of LBA 63: head 1, sector 1, cylinder 0
        db 0x0C                         ; FAT32 (LBA): a type every BIOS takes as in use
        db 0xFE, 0xFF, 0xFF             ; CHS of the end: beyond what CHS can name
        dd PARTITION_START
        dd 0                            ; sector count: set by the harness
        times 3 * 16 db 0

        dw 0xAA55
