import { cn } from "@norvel/ui";

/**
 * Text drawn for the eye alone, inside a control whose spoken name already says it in full (the
 * event's day and times). Speech input and the audits match a control by the words its text shows,
 * which must be the opening of that name; drawn as generated content, these words are not part of it.
 */
export function DrawnText({ text, className }: { text: string; className?: string }) {
  return <span aria-hidden data-text={text} className={cn("before:content-[attr(data-text)]", className)} />;
}
