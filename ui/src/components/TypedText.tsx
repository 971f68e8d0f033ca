import { Text, type TextProps } from "@mantine/core";
import type { CSSProperties } from "react";

type TypedTextProps = { text: string; className?: string; style?: CSSProperties; "data-testid"?: string } & TextProps;

const LINE_BREAK = /\r\n|\r|\n/;

/**
 * Plain text that someone typed, one block per line, each in the direction of its own first letter:
 * inside a box of the other direction an English line still reads left to right from the left and
 * an Arabic one right to left from the right, so a dose's figures and a sentence's full stop stay
 * where they were typed, as on paper.
 */
export function TypedText({ text, className, ...props }: TypedTextProps) {
  return (
    <Text component="div" className={className ? `typed-text ${className}` : "typed-text"} {...props}>
      {(text === "" ? [] : text.split(LINE_BREAK)).map((line, index) => (
        // The lines of a shown text never move, so their places are their keys.
        <div key={index} dir="auto">
          {line === "" ? <br /> : line}
        </div>
      ))}
    </Text>
  );
}
