import { useRef, type ComponentPropsWithRef } from "react";
import { cn } from "../../utils/cn";
import { mergeRefs } from "../../utils/refs";
import { useControllableState } from "../../utils/use-controllable-state";
import { Icon } from "../../icons";
import { FIELD_CONTROL, FIELD_SHELL, FIELD_SIZE, type InputSize } from "../input/field-shell";
import { Kbd } from "../kbd";
import { Spinner } from "../spinner";

export interface SearchInputProps extends Omit<ComponentPropsWithRef<"input">, "size" | "value" | "defaultValue" | "type"> {
  value?: string;
  defaultValue?: string;
  onValueChange?: (value: string) => void;
  size?: InputSize;
  /** Shown while the field is empty, e.g. "Ctrl+K". */
  shortcut?: string;
  loading?: boolean;
  block?: boolean;
}

export function SearchInput({
  value: valueProp,
  defaultValue = "",
  onValueChange,
  size = "md",
  shortcut,
  loading = false,
  block = true,
  placeholder = "Rechercher…",
  className,
  onKeyDown,
  onChange,
  ref,
  ...rest
}: SearchInputProps) {
  const [value, setValue] = useControllableState(valueProp, defaultValue, onValueChange);
  const inputRef = useRef<HTMLInputElement>(null);
  return (
    <div className={cn(FIELD_SHELL, FIELD_SIZE[size], block ? "flex w-full" : "inline-flex", className)}>
      <span className="flex shrink-0 items-center text-ink-subtle">
        {loading ? <Spinner size="xs" /> : <Icon name="search" size={size === "sm" ? 14 : 16} />}
      </span>
      <input
        ref={mergeRefs(inputRef, ref)}
        type="search"
        value={value}
        placeholder={placeholder}
        className={cn(FIELD_CONTROL, "h-full [&::-webkit-search-cancel-button]:appearance-none")}
        onChange={(event) => {
          onChange?.(event);
          setValue(event.target.value);
        }}
        onKeyDown={(event) => {
          onKeyDown?.(event);
          if (event.defaultPrevented) return;
          if (event.key === "Escape" && value !== "") {
            // Clearing is the whole effect: the key must not also close the dialog around us.
            event.preventDefault();
            event.stopPropagation();
            setValue("");
          }
        }}
        {...rest}
      />
      {value !== "" ? (
        <button
          type="button"
          aria-label="Effacer la recherche"
          className="flex size-5 shrink-0 cursor-pointer items-center justify-center rounded-xs text-ink-subtle hover:bg-surface-hover hover:text-ink"
          onClick={() => {
            setValue("");
            inputRef.current?.focus();
          }}
        >
          <Icon name="x" size={14} />
        </button>
      ) : (
        shortcut && <Kbd keys={shortcut} size="sm" className="shrink-0" />
      )}
    </div>
  );
}
