<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>ElectrodeStatusWidget</name>
    <message>
        <source>Form</source>
        <translation>Formulario</translation>
    </message>
    <message>
        <source>Electrode status</source>
        <translation>Estado de los electrodos</translation>
    </message>
    <message>
        <source>Do not show again</source>
        <translation>No volver a mostrar</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>ECG</source>
        <translation>ECG</translation>
    </message>
    <message>
        <source>VETERINARIA</source>
        <translation>VETERINARIA</translation>
    </message>
    <message>
        <source>New Stress Test</source>
        <translation>Nueva prueba de esfuerzo</translation>
    </message>
    <message>
        <source>Last name (s)</source>
        <translation>Apellido(s)</translation>
    </message>
    <message>
        <source>First name(s)</source>
        <translation>Nombre(s)</translation>
    </message>
    <message>
        <source>Person ID</source>
        <translation>Documento</translation>
    </message>
    <message>
        <source>Patient ID</source>
        <translation>ID paciente</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>Edad</translation>
    </message>
    <message>
        <source>Male</source>
        <translation>Masculino</translation>
    </message>
    <message>
        <source>M</source>
        <translation>M</translation>
    </message>
    <message>
        <source>Female</source>
        <translation>Femenino</translation>
    </message>
    <message>
        <source>F</source>
        <translation>F</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocolo</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <source>More...</source>
        <translation>Más...</translation>
    </message>
    <message>
        <source>Worklist...</source>
        <translation>Lista de trabajo...</translation>
    </message>
    <message>
        <source>New ECG</source>
        <translation>Nuevo ECG</translation>
    </message>
    <message>
        <source>Open study</source>
        <translation>Abrir estudio</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>Id</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>Paciente</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>v %1</source>
        <translation>v %1</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Por favor espere...</translation>
    </message>
</context>
<context>
    <name>TDisplayMenu</name>
    <message>
        <source>Black</source>
        <translation>Negro</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Azul</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Claro</translation>
    </message>
    <message>
        <source>Show leads</source>
        <translation>Mostrar derivaciones</translation>
    </message>
    <message>
        <source>Double panel</source>
        <translation>Doble panel</translation>
    </message>
    <message>
        <source>Hexaxial order</source>
        <translation>Orden hexaxial</translation>
    </message>
    <message>
        <source>Average beat</source>
        <translation>Latido promedio</translation>
    </message>
    <message>
        <source>Show graphics</source>
        <translation>Mostrar gráficos</translation>
    </message>
    <message>
        <source>Color scheme</source>
        <translation>Esquema de colores</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>%1 is already running</source>
        <translation>%1 ya se está ejecutando</translation>
    </message>
</context>
</TS>
