#guest iop elf 0x00001000
# What IOP programs print, in both forms the console capture knows: calls
# into the earlier console's BIOS vectors (0xA0, 0xB0, 0xC0 with the function
# number in t1) and calls through the import stubs of modules (jr ra with the
# marker "addiu zero, zero, number" in its delay slot, behind the library's
# import table). Each case is its own entry and ends at `done`.
        .set noreorder
        .set noat
        .text
        .globl  _start
_start: b       done
        nop

# --- the earlier console's BIOS ---

        .globl  a0_printf
a0_printf:
        la      $a0, fmt_printf
        li      $a1, 7
        la      $a2, str_hello
        li      $a3, 3
        li      $t1, 0x3F
        jal     0xA0
        nop
        b       done
        nop

        .globl  a0_printf_minus
a0_printf_minus:
        la      $a0, fmt_minus
        li      $a1, 9
        li      $t1, 0x3F
        jal     0xA0
        nop
        b       done
        nop

        .globl  a0_puts
a0_puts:
        la      $a0, str_hello
        li      $t1, 0x3E
        jal     0xA0
        nop
        b       done
        nop

        .globl  b0_puts_putchar
b0_puts_putchar:
        la      $a0, str_hello
        li      $t1, 0x3F
        jal     0xB0
        nop
        li      $a0, 0x21
        li      $t1, 0x3D
        jal     0xB0
        nop
        b       done
        nop

# --- module imports ---

        .globl  ioman_stdout
ioman_stdout:
        li      $a0, 1
        la      $a1, str_abc
        li      $a2, 3
        jal     ioman_write
        nop
        b       done
        nop

        .globl  ioman_stderr
ioman_stderr:
        li      $a0, 2
        la      $a1, str_abc
        li      $a2, 3
        jal     ioman_write
        nop
        b       done
        nop

        .globl  iomanx_stdout
iomanx_stdout:
        li      $a0, 1
        la      $a1, str_abc
        li      $a2, 3
        jal     iomanx_write
        nop
        b       done
        nop

        .globl  kprintf
kprintf:
        la      $a0, fmt_printf
        li      $a1, 7
        la      $a2, str_hello
        li      $a3, 3
        jal     sysmem_kprintf
        nop
        b       done
        nop

        .globl  sysmem_unnamed
sysmem_unnamed:
        jal     sysmem_15
        nop
        b       done
        nop

        .globl  sysmem_past_count
sysmem_past_count:
        jal     sysmem_16
        nop
        b       done
        nop

        .globl  unlisted_library
unlisted_library:
        jal     foolib_3
        nop
        b       done
        nop

        .globl  sysclib_calls
sysclib_calls:
        la      $a0, str_abc
        la      $a1, str_hello
        jal     sysclib_strcmp
        nop
        li      $a0, 0
        la      $a1, str_abc
        jal     sysclib_strncpy
        nop
        b       done
        nop

        .globl  registrations
registrations:
        la      $a0, library_entry
        jal     loadcore_register
        nop
        li      $a0, 17
        li      $a2, 0x1234
        jal     intrman_register
        nop
        li      $a0, 100
        li      $a2, 0x5678
        jal     intrman_register
        nop
        li      $a1, 0x80000123
        jal     sifcmd_register
        nop
        b       done
        nop

        .globl  done
done:   b       done
        nop

# Import tables: header, 0, version, the library's name in 8 bytes, the
# stubs, two zero words.
        .macro  imports name
        .word   0x41E00000, 0, 0x00000101
1:      .ascii  "\name"
        .fill   8 - (. - 1b), 1, 0
        .endm
        .macro  stub number
        jr      $ra
        addiu   $0, $0, \number
        .endm
        .macro  end_imports
        .word   0, 0
        .endm

        .align  2
        imports ioman
ioman_write:
        stub    7
        end_imports

        imports iomanX
iomanx_write:
        stub    7
        end_imports

        imports sysmem
sysmem_kprintf:
        stub    14
sysmem_15:
        stub    15
sysmem_16:
        stub    16
        end_imports

        imports foolib
foolib_3:
        stub    3
        end_imports

        imports sysclib
sysclib_strcmp:
        stub    22
sysclib_strncpy:
        stub    30
        end_imports

        imports loadcore
loadcore_register:
        stub    6
        end_imports

        imports intrman
intrman_register:
        stub    4
        end_imports

        imports sifcmd
sifcmd_register:
        stub    17
        end_imports

        .data
fmt_printf:
        .asciz  "%d %s %5.2f"
fmt_minus:
        .asciz  "%-5d%d"
str_hello:
        .asciz  "hello"
str_abc:
        .asciz  "abc"
        .align  2
# A library's export entry: its name lies 12 bytes in.
library_entry:
        .word   0x41C00000, 0, 0x00000101
        .ascii  "mylib\0\0\0"
