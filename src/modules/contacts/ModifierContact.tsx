// Editing a card: only what the user changed is sent, so the service keeps every other line of
// the card as the program that wrote it left it.
import { useRef, useState } from "react";
import type { Contact, ContactEmail, ContactPhone } from "@norvel/types";
import type { ContactInput } from "@norvel/core";
import { Field, Input, Textarea, useToast } from "@norvel/ui";
import { messageOf, useContactMutations } from "../../app/queries";
import { FormDialog } from "../form-dialog";
import { T } from "./texts";

export interface ModifierContactProps {
  contact: Contact | null;
  onClose: () => void;
}

export function ModifierContact({ contact, onClose }: ModifierContactProps) {
  if (!contact) return null;
  return <OpenForm key={contact.id} contact={contact} onClose={onClose} />;
}

function sameList<T>(a: readonly T[], b: readonly T[]): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The changed fields only; null when nothing changed. */
export function contactPatch(
  contact: Contact,
  form: { firstName: string; lastName: string; company: string; jobTitle: string; notes: string; emails: string[]; phones: string[]; newEmail: string; newPhone: string },
): Partial<ContactInput> | null {
  const patch: { -readonly [K in keyof ContactInput]?: ContactInput[K] } = {};
  if (form.firstName.trim() !== contact.firstName.trim()) patch.firstName = form.firstName.trim();
  if (form.lastName.trim() !== contact.lastName.trim()) patch.lastName = form.lastName.trim();
  if (form.company.trim() !== (contact.company ?? "").trim()) patch.company = form.company.trim();
  if (form.jobTitle.trim() !== (contact.jobTitle ?? "").trim()) patch.jobTitle = form.jobTitle.trim();
  if (form.notes !== (contact.notes ?? "")) patch.notes = form.notes;
  const emails: ContactEmail[] = contact.emails
    .map((e, i) => ({ label: e.label, address: (form.emails[i] ?? "").trim() }))
    .filter((e) => e.address !== "");
  if (form.newEmail.trim() !== "") emails.push({ label: T.workLabel, address: form.newEmail.trim() });
  if (!sameList(emails, contact.emails)) patch.emails = emails;
  const phones: ContactPhone[] = contact.phones
    .map((p, i) => ({ label: p.label, number: (form.phones[i] ?? "").trim() }))
    .filter((p) => p.number !== "");
  if (form.newPhone.trim() !== "") phones.push({ label: T.mobileLabel, number: form.newPhone.trim() });
  if (!sameList(phones, contact.phones)) patch.phones = phones;
  return Object.keys(patch).length > 0 ? patch : null;
}

function OpenForm({ contact, onClose }: { contact: Contact; onClose: () => void }) {
  const [form, setForm] = useState(() => ({
    firstName: contact.firstName,
    lastName: contact.lastName,
    company: contact.company ?? "",
    jobTitle: contact.jobTitle ?? "",
    notes: contact.notes ?? "",
    emails: contact.emails.map((e) => e.address),
    phones: contact.phones.map((p) => p.number),
    newEmail: "",
    newPhone: "",
  }));
  const [error, setError] = useState<string | null>(null);
  const firstRef = useRef<HTMLInputElement>(null);
  const { update } = useContactMutations();
  const toast = useToast();
  type Text = "firstName" | "lastName" | "company" | "jobTitle" | "notes" | "newEmail" | "newPhone";
  const set = (key: Text, value: string) => setForm((f) => ({ ...f, [key]: value }));
  const setAt = (key: "emails" | "phones", index: number, value: string) =>
    setForm((f) => ({ ...f, [key]: f[key].map((v, i) => (i === index ? value : v)) }));

  const submit = () => {
    const hadName = contact.firstName.trim() !== "" || contact.lastName.trim() !== "";
    if (hadName && form.firstName.trim() === "" && form.lastName.trim() === "") return setError(T.noName);
    const patch = contactPatch(contact, form);
    if (patch === null) return onClose();
    setError(null);
    update.mutate(
      { id: contact.id, input: patch },
      {
        onSuccess: (saved) => {
          toast.success(T.saved, saved.displayName);
          onClose();
        },
        onError: (failure) => setError(messageOf(failure)),
      },
    );
  };

  return (
    <FormDialog
      title={T.editTitle}
      values={form}
      onClose={onClose}
      onSubmit={submit}
      submitLabel={T.save}
      pending={update.isPending}
      error={error}
      initialFocusRef={firstRef}
      size="md"
      enterSubmits
    >
      <div className="grid grid-cols-2 gap-3">
        <Field label={T.firstName}>
          {(c) => <Input {...c} ref={firstRef} value={form.firstName} onChange={(e) => set("firstName", e.target.value)} />}
        </Field>
        <Field label={T.lastName}>{(c) => <Input {...c} value={form.lastName} onChange={(e) => set("lastName", e.target.value)} />}</Field>
      </div>
      <div className="grid grid-cols-2 gap-3">
        <Field label={T.company}>{(c) => <Input {...c} value={form.company} onChange={(e) => set("company", e.target.value)} />}</Field>
        <Field label={T.jobTitle}>{(c) => <Input {...c} value={form.jobTitle} onChange={(e) => set("jobTitle", e.target.value)} />}</Field>
      </div>
      {contact.emails.map((email, i) => (
        <Field key={`e${i}`} label={`${T.email} (${email.label})`} description={T.emptyRemoves}>
          {(c) => <Input {...c} type="email" autoComplete="off" value={form.emails[i] ?? ""} onChange={(e) => setAt("emails", i, e.target.value)} />}
        </Field>
      ))}
      <Field label={T.otherEmail} description={T.optional}>
        {(c) => <Input {...c} type="email" autoComplete="off" value={form.newEmail} onChange={(e) => set("newEmail", e.target.value)} />}
      </Field>
      {contact.phones.map((phone, i) => (
        <Field key={`p${i}`} label={`${T.phone} (${phone.label})`} description={T.emptyRemoves}>
          {(c) => <Input {...c} type="tel" value={form.phones[i] ?? ""} onChange={(e) => setAt("phones", i, e.target.value)} />}
        </Field>
      ))}
      <Field label={T.otherPhone} description={T.optional}>
        {(c) => <Input {...c} type="tel" value={form.newPhone} onChange={(e) => set("newPhone", e.target.value)} />}
      </Field>
      <Field label={T.notes}>{(c) => <Textarea {...c} rows={4} value={form.notes} onChange={(e) => set("notes", e.target.value)} />}</Field>
    </FormDialog>
  );
}
