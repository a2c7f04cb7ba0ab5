// Three-tap box blur: the mean colour of the three taps, alpha written as 1.
precision highp float;
uniform sampler2D s_texture;
varying vec2 TexCoord0;
varying vec2 TexCoord1;
varying vec2 TexCoord2;

void main()
{
    vec3 sum = texture2D(s_texture, TexCoord0).rgb
             + texture2D(s_texture, TexCoord1).rgb
             + texture2D(s_texture, TexCoord2).rgb;
    gl_FragColor = vec4(0.333333 * sum, 1.0);
}
